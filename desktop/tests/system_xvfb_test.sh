#!/usr/bin/env bash
# System.setClipboard and ExternalInterface in the window: under a virtual X
# display, an AS3 movie run with --dummy-external-interface sees the
# ExternalInterface as available and gets null for a function the host does not
# know; xdotool clicks the movie, whose click handler writes the clipboard, and
# xclip reads that text back; a timer's write after it is refused (Error #2176)
# and leaves the click's text in place.
#
# usage: system_xvfb_test.sh VINDLE MOVIE_SOURCE_DIR LSAN_SUPPRESSIONS
set -u
VINDLE=$1 SOURCES=$2 SUPP=$3
HERE=$(cd "$(dirname "$0")" && pwd)
export LSAN_OPTIONS="suppressions=$SUPP${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export NO_AT_BRIDGE=1
unset SPDLOG_LEVEL VINDLE_LAUNCHER_GAME XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME NO_COLOR VINDLE_RENDERER
for tool in Xvfb xdotool xclip haxe; do
    command -v $tool >/dev/null || { echo "missing tool: $tool"; exit 1; }
done

WORK=$(mktemp -d /tmp/vindle-system-XXXXXX)
[ -n "${VINDLE_KEEP_WORK:-}" ] || trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/home/.config/vindle"
printf 'frame_interpolation = false\n' > "$WORK/home/.config/vindle/preferences.toml"
cp "$SOURCES/WindowSystem.hx" "$WORK/"
haxe -cp "$WORK" -main WindowSystem -swf "$WORK/system.swf" -swf-version 17 -swf-header 200:200:30:FFFFFF \
    -D native_trace -D dontWaitStage > "$WORK/haxe.log" 2>&1 || { echo "FAILED: haxe"; cat "$WORK/haxe.log"; exit 1; }

cat > "$WORK/snippet.sh" <<'SNIPPET'
. "$COMMON"
# Something else owns the clipboard first, so a write that never happened shows.
printf 'before the movie' | xclip -selection clipboard
"$VINDLE" "$MOVIE" --width 200 --height 200 --align top_left --dummy-external-interface > "$OUT/vindle.log" 2>&1 &
pid=$!
w=$(window_of $pid) || { echo "no window"; signal_own -TERM $pid; exit 1; }
for i in $(seq 1 150); do
    grep -q "ready" "$OUT/vindle.log" && break
    sleep 0.1
done
sleep 1
xclip -o -selection clipboard > "$OUT/clip-before.txt" 2>/dev/null
eval "$(xdotool getwindowgeometry --shell "$w")"
xdotool mousemove --window "$w" $((WIDTH / 2)) $((HEIGHT - 40)); sleep 0.3
xdotool click 1; sleep 1.5
xclip -o -selection clipboard > "$OUT/clip-after.txt" 2>/dev/null
signal_own -TERM $pid
wait $pid
echo "exit $?" > "$OUT/exit.txt"
SNIPPET
COMMON="$HERE/xvfb_common.sh" HOME="$WORK/home" VINDLE="$VINDLE" MOVIE="$WORK/system.swf" OUT="$WORK" SPDLOG_LEVEL=info \
    VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json SDL_AUDIODRIVER=dummy \
    timeout 120 "$HERE/xvfb_run_fresh.sh" -s "-screen 0 1024x768x24" bash "$WORK/snippet.sh" > "$WORK/x.out" 2>&1

. "$HERE/xvfb_common.sh"
if grep -q "exit 0" "$WORK/exit.txt" 2>/dev/null; then ok "quits on SIGTERM"; else bad "exit: $(cat "$WORK/exit.txt" 2>/dev/null)"; cat "$WORK/x.out"; tail -40 "$WORK/vindle.log"; fi
grep -o 'avm_trace.*' "$WORK/vindle.log" | sed 's/^avm_trace[^ ]* *//; s/^WindowSystem.hx:[0-9]*: //' > "$WORK/traces.txt"
check "the host's stand-in is available" grep -qx "available true objectID null" "$WORK/traces.txt"
check "a function it does not know answers null" grep -qx "unknown answers null" "$WORK/traces.txt"
check "the stand-in logs the unknown call" grep -q "Trying to call unknown ExternalInterface method: unknownFunction" "$WORK/vindle.log"
check "the clipboard is the other program's before the click" grep -qx "before the movie" "$WORK/clip-before.txt"
check "the click handler wrote" grep -qx "click wrote the clipboard" "$WORK/traces.txt"
check "the timer was refused" grep -qx "timer refused 2176" "$WORK/traces.txt"
got=$(cat "$WORK/clip-after.txt" 2>/dev/null)
[ "$got" = "written by a click" ] && ok "xclip reads the click's text" || { bad "xclip reads '$got'"; cat "$WORK/traces.txt"; }
finish
