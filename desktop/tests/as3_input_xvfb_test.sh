#!/usr/bin/env bash
# Input at an AS3 movie in the window: under a virtual X display, xdotool moves
# over two nested sprites, clicks and double clicks, turns the wheel, types A
# and Tab, grows the window, chooses the custom item of a right-click menu and
# presses F, which asks for full screen. The movie's traces (mouse, roll, key,
# wheel, "resize", "menuItemSelect" and full-screen events) equal those of
# vindle-run for the same events file, and full screen takes the bar away.
#
# usage: as3_input_xvfb_test.sh VINDLE VINDLE_RUN BUILD_MOVIE_PY EVENTS_INPUT LSAN_SUPPRESSIONS
set -u
VINDLE=$1 RUN=$2 BUILD=$3 EVENTS=$4 SUPP=$5
HERE=$(cd "$(dirname "$0")" && pwd)
export LSAN_OPTIONS="suppressions=$SUPP${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export NO_AT_BRIDGE=1
unset SPDLOG_LEVEL VINDLE_LAUNCHER_GAME XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME NO_COLOR VINDLE_RENDERER
for tool in Xvfb xdotool import convert python3 haxe; do
    command -v $tool >/dev/null || { echo "missing tool: $tool"; exit 1; }
done

WORK=$(mktemp -d /tmp/vindle-as3-input-XXXXXX)
[ -n "${VINDLE_KEEP_WORK:-}" ] || trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/home/.config/vindle"
printf 'frame_interpolation = false\n' > "$WORK/home/.config/vindle/preferences.toml"
MOVIE=$(python3 "$BUILD" --build "$WORK") || { echo "FAILED: the movie"; exit 1; }

# The reference: the events file through vindle-run.
"$RUN" "$MOVIE" --frames 17 --trace "$WORK/ref.txt" --input "$EVENTS" > /dev/null 2>&1 ||
    { echo "FAILED: vindle-run"; exit 1; }

cat > "$WORK/snippet.sh" <<'SNIPPET'
. "$COMMON"
"$VINDLE" "$MOVIE" --width 300 --height 300 > "$OUT/vindle.log" 2>&1 &
pid=$!
w=$(window_of $pid) || { echo "no window"; signal_own -TERM $pid; exit 1; }
for i in $(seq 1 150); do
    grep -q "First movie frame presented" "$OUT/vindle.log" && break
    sleep 0.1
done
sleep 1
# Where the window draws stage point (0, 0): the red square's corner is at (50, 50).
import -window "$w" "$OUT/start.png"
box=$(convert "$OUT/start.png" -alpha off -fill black +opaque red -fill white -opaque red -trim -format '%X %Y' info:)
read -r bx by <<< "$box"
ox=$((bx - 50)) oy=$((by - 50))
echo "$ox $oy" > "$OUT/origin.txt"
m() { xdotool mousemove --window "$w" $(($1 + ox)) $(($2 + oy)); sleep 0.4; }
m 60 60; m 100 100; m 110 105; m 60 60; m 10 10
m 100 100; xdotool click --repeat 2 --delay 60 1; sleep 0.5
m 280 280; xdotool click 1; sleep 0.4
m 100 100; xdotool click 4; sleep 0.4
xdotool key a; sleep 0.3; xdotool key Tab; sleep 0.4
xdotool windowsize "$w" $((400 + ox)) $((320 + oy)); sleep 1
m 100 100; xdotool click 3; sleep 1.5
import -window "$w" "$OUT/menu.png"
# The menu opens by the pointer (above it when the window is short): its first
# item, the movie's own, is at the top of its light grey panel.
panel=$(convert "$OUT/menu.png" -alpha off -fill black +opaque '#F0F0F0' -fill white -opaque '#F0F0F0' -trim -format '%X %Y' info:)
read -r px py <<< "$panel"
xdotool mousemove --window "$w" $((px + 60)) $((py + 14)); sleep 0.5; xdotool click 1; sleep 1
xdotool key f; sleep 1.5
import -window "$w" "$OUT/full.png"
signal_own -TERM $pid
wait $pid
echo "exit $?" > "$OUT/exit.txt"
SNIPPET
COMMON="$HERE/xvfb_common.sh" HOME="$WORK/home" VINDLE="$VINDLE" MOVIE="$MOVIE" OUT="$WORK" SPDLOG_LEVEL=info \
    VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json SDL_AUDIODRIVER=dummy \
    timeout 150 "$HERE/xvfb_run_fresh.sh" -s "-screen 0 1024x768x24" bash "$WORK/snippet.sh" > "$WORK/x.out" 2>&1

. "$HERE/xvfb_common.sh"
if grep -q "exit 0" "$WORK/exit.txt" 2>/dev/null; then ok "quits on SIGTERM"; else bad "exit: $(cat "$WORK/exit.txt" 2>/dev/null)"; cat "$WORK/x.out"; tail -40 "$WORK/vindle.log"; fi

# The traces, without the sizes the window takes on its own (its first layout
# and full screen): only the resize the events asked for stays.
# The pointer's moves once the menu item was chosen (on its way to the item,
# seen when the menu closed, and full screen moving the stage under it) are the
# window's own too; the events file moves the pointer no more.
only() {
    grep -v '^stage resize' "$1" | awk '/^menuItemSelect/ {after = 1} after && / mouseMove / {next} {print}'
    grep '^stage resize 400x320' "$1" | head -1
}
grep -o 'avm_trace.*' "$WORK/vindle.log" | sed 's/^avm_trace[^ ]* *//; s/^[^ ]*\] //' > "$WORK/window.txt"
only "$WORK/ref.txt" > "$WORK/ref.cmp"
only "$WORK/window.txt" > "$WORK/window.cmp"
check "vindle-run traces the menu item" grep -q '^menuItemSelect Say hi' "$WORK/ref.cmp"
check "vindle-run traces a double click" grep -q '^inner doubleClick' "$WORK/ref.cmp"
if diff "$WORK/ref.cmp" "$WORK/window.cmp" > "$WORK/diff.txt"; then
    ok "the window traces as vindle-run does ($(wc -l < "$WORK/ref.cmp") lines)"
else
    bad "the window's traces differ:"; cat "$WORK/diff.txt"
fi
# Without a window manager the window keeps its size in full screen, but the
# stage takes the screen's and the movie is drawn from the window's top, with
# no bar above it: the red square's corner is at (50, 50) of the window.
full=$(convert "$WORK/full.png" -alpha off -fill black +opaque red -fill white -opaque red -trim -format '%X %Y' info: 2>/dev/null)
[ "$full" = "+50 +50" ] || [ "$full" = "50 50" ] && ok "full screen: the movie is drawn from the window's top" \
    || bad "full screen: the red square is at '$full' of the window, the bar still above it"
finish
