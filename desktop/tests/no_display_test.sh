#!/usr/bin/env bash
# vindle started where no window can be opened: with no display set, with
# DISPLAY naming a display that does not exist, and with only WAYLAND_DISPLAY
# naming a socket that does not exist. Each time it prints one line, on
# standard error, that says so and names vindle-run for playing headless, and
# exits with status 1: no panic text, no stack trace, no message box attempt,
# and nothing made in the home folder.
#
# usage: no_display_test.sh VINDLE SAMPLE_SWF LSAN_SUPPRESSIONS
set -u
VINDLE=$1 MOVIE=$2 SUPP=$3
# (print_suppressions=0: the sanitizer build's own report of suppressed leaks is not the program's output.)
export LSAN_OPTIONS="suppressions=$SUPP:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
source "$(dirname "$0")/xvfb_common.sh"

WORK=$(mktemp -d /tmp/vindle-no-display-XXXXXX)
trap 'rm -rf "$WORK"' EXIT

# A display number with no X server behind it.
n=97
while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done

run_case() {  # name, then the variables to set
    local name=$1; shift
    local h="$WORK/$name"
    mkdir -p "$h"
    env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER -u SPDLOG_LEVEL -u XDG_CONFIG_HOME -u XDG_CACHE_HOME \
        -u XDG_DATA_HOME HOME="$h" XDG_RUNTIME_DIR="$h" "$@" \
        timeout 60 "$VINDLE" "$MOVIE" >"$h.out" 2>"$h.err"
    local status=$?
    [ "$status" = 1 ] && ok "$name: status 1" || bad "$name: status $status, not 1"
    [ ! -s "$h.out" ] && ok "$name: nothing on standard output" || bad "$name: standard output: $(cat "$h.out")"
    local lines
    lines=$(wc -l <"$h.err")
    [ "$lines" = 1 ] && ok "$name: one line" || bad "$name: $lines lines on standard error: $(cat "$h.err")"
    grep -q '^vindle: cannot open a window: .*To play a movie without a display, use vindle-run' "$h.err" \
        && ok "$name: the line says how to play headless" || bad "$name: the line: $(cat "$h.err")"
    grep -qiE 'panic|stack|crash|message box|couldn.t go on|Error:' "$h.err" \
        && bad "$name: crash text: $(cat "$h.err")" || ok "$name: no crash text"
    [ -z "$(ls -A "$h")" ] && ok "$name: nothing written" || bad "$name: files made: $(cd "$h" && find . | head)"
    echo "  $name: $(cat "$h.err")"
}

run_case "no display variable"
run_case "no such X display" DISPLAY=":$n"
run_case "no such Wayland socket" WAYLAND_DISPLAY="vindle-none-$n"
grep -q '(neither DISPLAY nor WAYLAND_DISPLAY is set)' "$WORK/no display variable.err" \
    && ok "no display variable: named" || bad "no display variable: not named"
grep -q "DISPLAY=:$n" "$WORK/no such X display.err" \
    && ok "no such X display: the display is named" || bad "no such X display: the display is not named"
finish
