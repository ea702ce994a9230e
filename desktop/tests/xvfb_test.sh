#!/usr/bin/env bash
# The player under a virtual X display, as a person would run it: the window,
# the files start-up makes, its failure table, logs, quit on SIGTERM, the crash
# boxes answered with xdotool, report sessions and two screens side by side.
#
# usage: xvfb_test.sh VINDLE CRASH_PROBE SAMPLE_SWF LSAN_SUPPRESSIONS
set -u
VINDLE=$1 PROBE=$2 SAMPLE=$3 SUPP=$4
HERE=$(cd "$(dirname "$0")" && pwd)
export LSAN_OPTIONS="suppressions=$SUPP${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export NO_AT_BRIDGE=1
unset SPDLOG_LEVEL VINDLE_LAUNCHER_GAME XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME NO_COLOR
for tool in Xvfb xdotool xprop xwininfo jq flock; do
    command -v $tool >/dev/null || { echo "missing tool: $tool"; exit 1; }
done

WORK=$(mktemp -d /tmp/vindle-xvfb-XXXXXX)
trap 'rm -rf "$WORK"' EXIT

# Runs a shell snippet under its own X server; the snippet sees $HOME set to a
# fresh folder and its output goes to $WORK/NAME.out.
under_x() {
    local name=$1 screens=$2 snippet=$3
    mkdir -p "$WORK/$name/home"
    HOME="$WORK/$name/home" VINDLE="$VINDLE" PROBE="$PROBE" SAMPLE="$SAMPLE" OUT="$WORK/$name" \
        timeout 300 "$HERE/xvfb_run_fresh.sh" -s "$screens" bash -c "source $WORK/helpers.sh; $snippet" >"$WORK/$name.out" 2>&1
}

# Helpers for the snippets, which source them (exported bash functions do not
# reach a snippet through every shell on the way): the window tests' shared
# helpers, then this test's own.
printf '. "%s"\n' "$HERE/xvfb_common.sh" > "$WORK/helpers.sh"
cat >> "$WORK/helpers.sh" <<'HELPERS'
# Prints the id of a shown window named exactly "Kelmo Games Launcher" (a
# message box); fails when there is none. (xdotool's search does not find the
# box's window by its name.)
# Writes window $1's size hints to file $2 once they hold both limits (waits
# up to 10 s): SDL hands the limits over again once the window is mapped, and
# on a busy machine the first read can come before that.
size_hints() {
    local i
    for i in $(seq 1 100); do
        xprop -id "$1" WM_NORMAL_HINTS > "$2" 2>&1
        grep -q "minimum size" "$2" && grep -q "maximum size" "$2" && return 0
        sleep 0.1
    done
    return 1
}

box_window() {
    local w
    for w in $(xwininfo -root -tree 2>/dev/null | sed -n 's/^ *\(0x[0-9a-f]*\) "Kelmo Games Launcher": .*/\1/p'); do
        xwininfo -id "$w" 2>/dev/null | grep -q "Map State: IsViewable" && { echo "$w"; return 0; }
    done
    return 1
}

# Waits until such a box is shown, up to 60 s.
wait_box() {
    local i
    for i in $(seq 1 600); do
        box_window && return 0
        sleep 0.1
    done
    return 1
}

# Answers the box with key $1 until the program with process id $2 (a child
# of this shell) has ended, up to 60 s: a key that comes before the box has taken
# the focus is lost, so it is pressed again while the box is still there.
answer_box() {
    local key=$1 pid=$2 i w
    for i in $(seq 1 120); do
        child_running "$pid" || return 0
        if w=$(box_window); then
            xdotool windowfocus "$w" 2>/dev/null
            xdotool key --clearmodifiers "$key"
            sleep 1
        else
            sleep 0.5
        fi
    done
    return 1
}

# Waits until no such window is left, up to 60 s: a box's window goes only
# once the server has seen its program leave, which can come after the
# program's end has been waited for, and the next case's wait_box must not
# take the last one's box for its own.
wait_no_box() {
    local i
    for i in $(seq 1 600); do
        xwininfo -root -tree 2>/dev/null | grep -q '"Kelmo Games Launcher": ' || return 0
        sleep 0.1
    done
    return 1
}

HELPERS
source "$WORK/helpers.sh"

# --- 1. a movie: window, files, SIGTERM ---------------------------------------
under_x play "-screen 0 1280x720x24" '
    mkdir -p "$HOME/.config/vindle"
    printf "[log]\nfilename_pattern = \"with_timestamp\"\n" > "$HOME/.config/vindle/preferences.toml"
    for f in a.log b.log a.LOG a.log.old; do echo "$f" > "$HOME/.config/vindle/$f"; done
    date -u +vindle_%F_%H-%M-%S.log > "$OUT/before"
    "$VINDLE" "$SAMPLE" > "$OUT/stdout" 2> "$OUT/stderr" &
    P=$!
    W=$(window_of $P) && echo "window $W" > "$OUT/window"
    sleep 0.5
    import -window root "$OUT/screen.png" 2>/dev/null
    date -u +vindle_%F_%H-%M-%S.log > "$OUT/after"
    size_hints "$W" "$OUT/hints"
    ls "$HOME/.local/share/vindle/reports/sessions" > "$OUT/sessions_running"
    signal_own -TERM $P
    wait $P
    echo $? > "$OUT/status"
'
D=$WORK/play H=$D/home
check "a window opens for the movie" test -s "$D/window"
check "SIGTERM ends with status 0" test "$(cat $D/status 2>/dev/null)" = 0
LOG=$(ls "$H/.cache/vindle/log"/vindle_*.log 2>/dev/null | head -1)
check "the log file is named by the UTC start time (date -u +vindle_%F_%H-%M-%S.log)" \
    bash -c "n=\$(basename '$LOG'); b=\$(cat $D/before); a=\$(cat $D/after); [[ ! \"\$n\" < \"\$b\" && ! \"\$n\" > \"\$a\" ]]"
check "\"Asked to quit (SIGTERM)\" is logged" grep -q 'vindle_desktop::app: Asked to quit (SIGTERM)' "$LOG"
check "the first line names the version and the system" grep -q 'info vindle_desktop: Vindle .*, release 3.5.0 (.*), on .* MB of memory, CPU ' "$LOG"
check "the first start clears the engine cache" grep -q 'Cleared the engine cache for a new version (unknown -> 3.5.0 (' "$LOG"
check "engine-version is written" grep -q '^3.5.0 ([0-9a-f]\{40\})$' "$H/.cache/vindle/engine-version"
check "old logs move out of the configuration folder" test -f "$H/.cache/vindle/log/a.log" -a -f "$H/.cache/vindle/log/b.log" \
    -a ! -e "$H/.config/vindle/a.log" -a -f "$H/.config/vindle/a.LOG" -a -f "$H/.config/vindle/a.log.old"
check "the migration is logged" grep -q "Moving log file $H/.config/vindle/a.log -> $H/.cache/vindle/log/a.log" "$LOG"
check "the session was held while running" grep -q "^[0-9]*\.lock$" "$D/sessions_running"
check "the session record moved to \"last\"" \
    test "$(jq -r '.report.game + " " + .report.app.version + " " + (.log | tostring)' "$H/.local/share/vindle/reports/last/unknown.json")" = "unknown 3.5.0 $LOG"
check "the session files are the user's own (0700 folders, 0600 files)" \
    test "$(stat -c %a "$H/.local/share/vindle/reports" "$H/.local/share/vindle/reports/sessions" "$H/.local/share/vindle/reports/last/unknown.json" | tr '\n' ' ')" = "700 700 600 "
check "no session files are left" test -z "$(ls -A "$H/.local/share/vindle/reports/sessions")"
check "the window has the smallest size 320 x 200" grep -q 'minimum size: 320 by 200' "$D/hints"
check "the file never holds colour codes" bash -c "! grep -q $'\x1b' '$LOG'"
check "standard output has colour codes by default" grep -q $'\x1b\\[32m' "$D/stdout"
check "nothing was written to the bookmarks" test ! -e "$H/.config/vindle/bookmarks.toml"
check "the movie went to the recent list" grep -q 'sample.swf' "$H/.config/vindle/recents.toml"
check "graphics set-up says what it uses" grep -q 'vindle_desktop::gui::controller: Using graphics API vulkan on .* present mode Fifo, surface format Bgra8Unorm' "$LOG"
check "graphics set-up lists its order" grep -q 'Graphics APIs to try, in order: vulkan' "$LOG"
check "a normal exit ends the running trial without leaving its file" test -d "$H/.cache/vindle/graphics" -a -z "$(ls "$H/.cache/vindle/graphics" | grep '^trial-')"

# --- 2. NO_COLOR, single file, a second run empties it ------------------------
under_x nocolor "-screen 0 1024x768x24" '
    for value in 1 ""; do
        NO_COLOR=$value "$VINDLE" "$SAMPLE" > "$OUT/stdout-$value" 2>&1 &
        P=$!; window_of $P >/dev/null; signal_own -TERM $P; wait $P; echo $? >> "$OUT/status"
        cp "$HOME/.cache/vindle/log/vindle.log" "$OUT/log-$value"
    done
'
D=$WORK/nocolor
check "NO_COLOR=1 gives plain standard output" bash -c "grep -q 'Asked to quit' '$D/stdout-1' && ! grep -q $'\x1b' '$D/stdout-1'"
check "an empty NO_COLOR still gives colours" grep -q $'\x1b' "$D/stdout-"
check "\"single_file\" starts vindle.log empty every run" test "$(grep -c 'info vindle_desktop: Vindle ' "$D/log-")" = 1
check "both runs ended with status 0" test "$(tr -d '\n' < "$D/status")" = 00
[ "$(tr -d '\n' < "$D/status" 2>/dev/null)" = 00 ] ||
    { echo "== statuses $(tr '\n' ' ' < "$D/status" 2>/dev/null); the runs' output:"; tail -20 "$D/stdout-1" "$D/stdout-" "$WORK/nocolor.out" 2>&1; }

# --- 3. report sessions: a live peer, dead sessions ---------------------------
under_x sessions "-screen 0 1024x768x24" '
    S="$HOME/.local/share/vindle/reports/sessions"
    mkdir -p "$S"
    rec() {  # game, started, crash (a JSON object or null)
        printf "{\"report\":{\"schema\":1,\"kind\":\"manual\",\"game\":\"%s\",\"time\":\"2026-01-01T00:00:00Z\",\"app\":{\"version\":\"3.5.0\",\"commit\":\"unknown\",\"platform\":\"linux\"},\"os\":{\"name\":\"L\",\"version\":\"1\",\"arch\":\"x86_64\"},\"cpu\":{\"name\":\"c\",\"threads\":1,\"features\":\"f\"},\"memory_mb\":{},\"crash\":%s},\"log\":null,\"started\":%s}" "$1" "$3" "$2"
    }
    rec alive 1 null > "$S/123.json"
    : > "$S/123.lock"
    flock "$S/123.lock" sleep 60 &
    F=$!
    sleep 0.3
    rec dead 1 "{\"code\":null,\"module\":\"a.cpp:3\",\"message\":\"boom\"}" > "$S/124.json"
    : > "$S/124.lock"
    rec quiet 4000000000 null > "$S/125.json"
    : > "$S/125.lock"
    echo "not json" > "$S/126.json"; : > "$S/126.lock"
    : > "$S/abc.lock"; : > "$S/127.lck"; : > "$S/4294967296.lock"; echo "{}" > "$S/128.json"
    "$VINDLE" "$SAMPLE" > /dev/null 2>&1 &
    P=$!; window_of $P >/dev/null
    ls "$S" | sort > "$OUT/listing"
    signal_own -TERM $P; wait $P; echo $? > "$OUT/status"
    signal_own -TERM $F
'
D=$WORK/sessions R=$WORK/sessions/home/.local/share/vindle/reports
check "a live peer's lock and record are left alone" grep -qx '123.lock' "$D/listing"
check "dead sessions are removed" bash -c "! grep -qE '^(124|125|126)\.' '$D/listing'"
check "odd names are ignored" bash -c "grep -qx abc.lock '$D/listing' && grep -qx 127.lck '$D/listing' && grep -qx 4294967296.lock '$D/listing' && grep -qx 128.json '$D/listing'"
check "a dead session with a crash leaves a marker" test "$(jq -r '.crash.message + " " + (.crash_text|tostring) + " " + (.kept|type)' "$R/crashed/dead.json")" = "boom null number"
check "a dead session without a crash leaves none" test ! -e "$R/crashed/quiet.json"

# --- 4. the failure table (no display: the boxes cannot show) -----------------
fail_case() {  # name, expected text, setup snippet, extra args
    local name=$1 text=$2 setup=$3; shift 3
    local h="$WORK/fail-$name"
    mkdir -p "$h"
    (cd "$h" && HOME="$h" bash -c "$setup")
    HOME="$h" SDL_VIDEODRIVER=dummy DISPLAY= timeout 60 "$VINDLE" "$SAMPLE" "$@" >"$h.out" 2>&1
    local status=$?
    check "$name: status 70" test $status = 70
    check "$name: \"$text\"" grep -q "$text" "$h.out"
    [ $status = 70 ] || { echo "== $name: status $status; the program's output:"; tail -40 "$h.out"; }
}
fail_case "configuration folder under a file" "Error: Failed to create configuration directory: Not a directory" \
    'echo x > file' --config "$WORK/fail-configuration folder under a file/file/config"
fail_case "preferences that are not UTF-8" "Error: Failed to read saved preferences: Invalid or incomplete multibyte" \
    'mkdir -p .config/vindle && printf "volume = \"\xff\"\n" > .config/vindle/preferences.toml'
fail_case "bookmarks that are not UTF-8" "Error: Failed to read saved bookmarks: " \
    'mkdir -p .config/vindle && printf "\xfe" > .config/vindle/bookmarks.toml'
fail_case "log folder that cannot be made" "Error: Not a directory" \
    'mkdir -p .cache && echo x > .cache/vindle'
fail_case "log file that cannot be opened" "Error: Is a directory" \
    'mkdir -p .cache/vindle/log/vindle.log'
# Preferences that are UTF-8 but not TOML do not stop the start.
h=$WORK/bad-toml; mkdir -p "$h/.config/vindle"; echo '[[[ not toml' > "$h/.config/vindle/preferences.toml"
HOME=$h timeout 150 "$HERE/xvfb_run_fresh.sh" -s "-screen 0 800x600x24" bash -c 'source "$2"; "$0" "$1" >"$3" 2>&1 & P=$!; window_of $P >/dev/null && signal_own -TERM $P; wait $P' "$VINDLE" "$SAMPLE" "$WORK/helpers.sh" "$h/out.txt"
status=$?
check "preferences that are not TOML still start (status 0)" test $status = 0
[ $status = 0 ] || { echo "== status $status; the program's output:"; tail -40 "$h/out.txt"; }

# --- 5. crash boxes answered with xdotool --------------------------------------
under_x boxes "-screen 0 1280x1024x24" '
    # The fatal-error box of a start that cannot go on, on the main thread: No.
    mkdir -p "$HOME/.config/vindle"; printf "\xff" > "$HOME/.config/vindle/recents.toml"
    "$VINDLE" "$SAMPLE" > "$OUT/main.txt" 2>&1 &
    P=$!
    B=$(wait_box) && echo shown > "$OUT/main-shown"
    sleep 0.3; kill -0 $P 2>/dev/null && echo waiting > "$OUT/main-waiting"
    answer_box Escape $P
    wait $P; echo $? > "$OUT/main-status"
    wait_no_box
    # A fatal error on another thread: a child shows the box; Yes.
    # The browser is a stub that says what it was given: a real one may start
    # (or refuse to, as root) without a word about the address.
    mkdir -p "$OUT/bin"
    printf "#!/bin/sh\necho \"xdg-open \$*\"\n" > "$OUT/bin/xdg-open"; chmod +x "$OUT/bin/xdg-open"
    PATH="$OUT/bin:$PATH" XDG_DATA_HOME="$HOME/data" "$PROBE" fatal-thread > "$OUT/thread.txt" 2>&1 &
    P=$!
    B=$(wait_box) && echo shown > "$OUT/thread-shown"
    sleep 0.3; kill -0 $P 2>/dev/null && echo waiting > "$OUT/thread-waiting"
    answer_box Return $P
    wait $P; echo $? > "$OUT/thread-status"
    wait_no_box
    # A fatal signal: the box comes from a child as well.
    XDG_DATA_HOME="$HOME/data2" "$PROBE" segv > "$OUT/segv.txt" 2>&1 &
    P=$!
    B=$(wait_box) && echo shown > "$OUT/segv-shown"
    answer_box Escape $P
    wait $P; echo $? > "$OUT/segv-status"
    wait_no_box
    # An abort, and a fatal signal while the process ends (its statics gone):
    # the box still comes, from the texts made ahead.
    for m in abort segv-at-exit; do
        XDG_DATA_HOME="$HOME/data-$m" "$PROBE" $m > "$OUT/$m.txt" 2>&1 &
        P=$!
        B=$(wait_box) && echo shown > "$OUT/$m-shown"
        answer_box Escape $P
        wait $P; echo $? > "$OUT/$m-status"
        wait_no_box
    done
'
D=$WORK/boxes
check "the fatal-error box is shown and waits for the answer" test -s "$D/main-shown" -a -s "$D/main-waiting"
check "answering No ends with status 70" test "$(cat $D/main-status 2>/dev/null)" = 70
check "the error chain is on standard error" grep -q "Error: Failed to read saved recents: " "$D/main.txt"
check "a crash on another thread shows the box from a child" test -s "$D/thread-shown" -a -s "$D/thread-waiting"
check "answering Yes ends with status 70" test "$(cat $D/thread-status 2>/dev/null)" = 70
check "Yes hands the tracker to the browser" grep -q "^xdg-open .*tracker/category?appID=6" "$D/thread.txt"
check "a fatal signal shows the box and ends with status 70" test -s "$D/segv-shown" -a "$(cat $D/segv-status 2>/dev/null)" = 70
check "an abort shows the box and ends with status 70" test -s "$D/abort-shown" -a "$(cat $D/abort-status 2>/dev/null)" = 70
check "a fatal signal at exit shows the box and ends with status 70" \
    test -s "$D/segv-at-exit-shown" -a "$(cat $D/segv-at-exit-status 2>/dev/null)" = 70
for m in main thread segv abort segv-at-exit; do
    [ -s "$D/$m-shown" ] && [ "$(cat "$D/$m-status" 2>/dev/null)" = 70 ] && continue
    echo "== $m: shown: $(cat "$D/$m-shown" 2>/dev/null), status: $(cat "$D/$m-status" 2>/dev/null); its output:"
    tail -20 "$D/$m.txt" 2>/dev/null
done
[ -s "$WORK/boxes.out" ] && { echo "== the section's own output:"; tail -20 "$WORK/boxes.out"; }

# --- 6. two screens ----------------------------------------------------------
# Xvfb's Xinerama lays its screens over each other at the origin (it has no
# layout), and SDL reads the displays from it when RandR is off: the box around
# every display is then 1280 x 768. Side-by-side displays are covered by the
# unit table of the largest inner size. Mesa's software Vulkan cannot present
# to a window of such a display (the surface is lost at once), so graphics
# set-up fails there and the program ends through its fatal-error path.
under_x screens "+xinerama -extension RANDR -screen 0 1280x720x24 -screen 1 1024x768x24" '
    SPDLOG_LEVEL="warn,vindle_desktop::app=debug" "$VINDLE" "$SAMPLE" > "$OUT/stdout" 2>&1 &
    P=$!
    W=$(window_of $P)
    size_hints "$W" "$OUT/hints"
    # The fatal box of the failed set-up waits for an answer: No.
    wait_box > /dev/null && answer_box Escape $P
    wait $P; echo $? > "$OUT/status"
'
D=$WORK/screens
check "two screens: the largest inner size covers both" grep -q 'Window: largest inner size 1280x768' "$D/stdout"
check "two screens: the window's maximum size says so" grep -q 'maximum size: 1280 by 768' "$D/hints"
check "two screens: the work area is the window's display" grep -q 'work area 1280x768 at 0,0' "$D/stdout"
check "an unknown or 0 Hz refresh is read as 1/60 s" grep -q 'frame interval 16.667 ms' "$D/stdout"
check "two screens: a window that can't be drawn to ends with status 70" test "$(cat $D/status 2>/dev/null)" = 70
check "two screens: the graphics set-up failure is logged" \
    grep -q "Couldn't set up graphics: No graphics backend of Vulkan could draw to the window" "$D/stdout"
check "graphics set-up: the failed API is logged" grep -q "Couldn't draw with vulkan: " "$D/stdout"

for f in "$WORK"/*.out; do
    if grep -q 'ERROR: \(Address\|Leak\|UndefinedBehavior\)Sanitizer\|runtime error:' "$f"; then
        bad "sanitizer report in $(basename "$f")"; sed -n '1,40p' "$f"
    fi
done
if [ $FAIL -gt 0 ]; then
    for f in "$WORK"/*.out "$WORK"/*/stdout "$WORK"/*/stdout-* "$WORK"/*/*.txt; do [ -s "$f" ] && { echo "== $f"; head -30 "$f"; }; done
fi
finish
