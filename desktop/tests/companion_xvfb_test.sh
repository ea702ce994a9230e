#!/usr/bin/env bash
# The companion movie in a window of its own, under a virtual X display: the
# main movie asks for it with toggleEx() (a javascript: URL), and the window
# "Combat Diary" opens on the right of the main window, at 500 x 700, showing
# the companion's green stage; a key makes the main movie call toggleView(),
# which moves the companion beside the main movie and closes its window; the
# main window then makes room for both. Control+Q ends the program with 0.
#
# usage: companion_xvfb_test.sh VINDLE JS2AVM1 LSAN_SUPPRESSIONS
set -u
VINDLE=$1 JS2AVM1=$2 SUPP=$3
HERE=$(cd "$(dirname "$0")" && pwd)
export LSAN_OPTIONS="suppressions=$SUPP${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export NO_AT_BRIDGE=1 SDL_AUDIODRIVER=dummy
unset SPDLOG_LEVEL VINDLE_LAUNCHER_GAME XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME NO_COLOR VINDLE_RENDERER
for tool in Xvfb xdotool import convert; do
    command -v $tool >/dev/null || { echo "missing tool: $tool"; exit 1; }
done
WORK=$(mktemp -d /tmp/vindle-companion-XXXXXX)
[ -n "${VINDLE_KEEP_WORK:-}" ] || trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/home"
cat > "$WORK/main.js" <<'JS'
trace("main");
var listener = new Object();
listener.onKeyDown = function() {
    if (Key.getCode() == 32) { trace("view"); _root.getURL("javascript:toggleView()", ""); }
};
Key.addListener(listener);
_root.getURL("javascript:toggleEx()", "");
JS
cat > "$WORK/diary.js" <<'JS'
trace("diary");
_root.beginFill(0x00AA00);
_root.moveTo(0, 0);
_root.lineTo(550, 0);
_root.lineTo(550, 400);
_root.lineTo(0, 400);
_root.endFill();
JS
for m in main diary; do
    python3 "$JS2AVM1" "$WORK/$m.js" --swf 8 -o "$WORK/$m.swf" || { echo "FAILED: compiling $m"; exit 1; }
done

cat > "$WORK/snippet.sh" <<'SNIPPET'
. "$COMMON"
"$VINDLE" "$WORK/main.swf" --companion "$WORK/diary.swf" --companion-name "Combat Diary" --companion-beside \
    > "$WORK/vindle.log" 2>&1 &
pid=$!
main=
for i in $(seq 1 600); do
    for c in $(xdotool search --pid $pid 2>/dev/null); do
        [ "$(xdotool getwindowname "$c" 2>/dev/null)" = "Combat Diary" ] || main=$c
    done
    [ -n "$main" ] && break
    sleep 0.1
done
[ -n "$main" ] || { echo "no main window"; signal_own -TERM $pid; exit 1; }
side=
for i in $(seq 1 600); do
    side=$(xdotool search --name "^Combat Diary$" 2>/dev/null | head -1)
    [ -n "$side" ] && break
    sleep 0.1
done
xdotool getwindowgeometry "$main" > "$WORK/main-geometry.txt"
if [ -n "$side" ]; then
    xdotool getwindowgeometry "$side" > "$WORK/side-geometry.txt"
    sleep 2
    import -window "$side" "$WORK/side.png"
    # A right click in that window opens the companion's context menu there;
    # Escape closes it.
    xdotool mousemove --window "$side" 60 220 click 3
    sleep 2
    import -window "$side" "$WORK/side-menu.png"
    xdotool windowfocus --sync "$side"
    xdotool key Escape
    sleep 2
    import -window "$side" "$WORK/side-closed.png"
    # The keys after it are the main window's.
    xdotool mousemove --window "$main" 20 20
fi
xdotool windowfocus --sync "$main"
sleep 0.5
import -window "$main" "$WORK/main.png"
xdotool key space
for i in $(seq 1 100); do
    [ -z "$(xdotool search --name '^Combat Diary$' 2>/dev/null)" ] && break
    sleep 0.1
done
xdotool search --name '^Combat Diary$' > "$WORK/side-after.txt" 2>/dev/null
sleep 1
xdotool getwindowgeometry "$main" > "$WORK/main-after.txt"
import -window "$main" "$WORK/beside.png"
xdotool windowfocus --sync "$main"
xdotool key ctrl+q
for i in $(seq 1 100); do
    kill -0 $pid 2>/dev/null || break
    sleep 0.1
done
if kill -0 $pid 2>/dev/null; then
    echo "exit none (still running)" > "$WORK/exit.txt"
    signal_own -TERM $pid
    wait $pid
else
    wait $pid
    echo "exit $?" > "$WORK/exit.txt"
fi
SNIPPET
# VINDLE_COMPANION_RENDERER=gpu: both movies drawn by the GPU renderer.
env COMMON="$HERE/xvfb_common.sh" HOME="$WORK/home" VINDLE="$VINDLE" WORK="$WORK" ${VINDLE_COMPANION_RENDERER:+VINDLE_RENDERER=$VINDLE_COMPANION_RENDERER} \
    VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json \
    timeout 120 "$HERE/xvfb_run_fresh.sh" -s "-screen 0 1600x900x24" bash "$WORK/snippet.sh" > "$WORK/x.out" 2>&1

. "$HERE/xvfb_common.sh"
field() { grep "$2" "$1" 2>/dev/null | awk '{print $2}'; }

mpos=$(field "$WORK/main-geometry.txt" Position) msize=$(field "$WORK/main-geometry.txt" Geometry)
spos=$(field "$WORK/side-geometry.txt" Position) ssize=$(field "$WORK/side-geometry.txt" Geometry)
check "the companion's window opened ($ssize at $spos)" test -n "$ssize"
check "it is 500 x 700" test "$ssize" = "500x700"
mx=${mpos%,*} my=${mpos#*,} mw=${msize%x*}
check "it stands on the right of the main window ($msize at $mpos)" \
    test "${spos:-x}" = "$(( ${mx:-0} + ${mw:-0} )),$(( my > 900 - 700 ? 900 - 700 : my ))"
green=$(convert "$WORK/side.png" -fill black +opaque '#00AA00' -fill white -opaque '#00AA00' \
    -format '%[fx:mean]' info: 2>/dev/null)
check "it shows the companion's green stage (share $green)" awk "BEGIN { exit !(${green:-0} > 0.5) }"
# The menu's corner is where the click was: a box of the GUI's colours over the green.
share_at() { convert "$1" -crop 120x80+70+230 +repage -fill black +opaque '#00AA00' -fill white -opaque '#00AA00' \
    -format '%[fx:mean]' info: 2>/dev/null; }
menu_green=$(share_at "$WORK/side-menu.png") closed_green=$(share_at "$WORK/side-closed.png")
check "a right click opens a menu in that window (green share $menu_green under it)" \
    awk "BEGIN { exit !(${menu_green:-1} < 0.3) }"
check "Escape closes it (green share $closed_green)" awk "BEGIN { exit !(${closed_green:-0} > 0.95) }"
check "toggleView() closed it" test ! -s "$WORK/side-after.txt"
after=$(field "$WORK/main-after.txt" Geometry)
check "the main window made room beside its movie ($msize, then $after)" test "${after%x*}" -gt "${mw:-0}"
# The split: the companion's green stage in the right half of the main window, none in the left.
half_green() { convert "$WORK/beside.png" -gravity "$1" -crop 40%x100%+0+0 +repage -fill black +opaque '#00AA00' \
    -fill white -opaque '#00AA00' -format '%[fx:mean]' info: 2>/dev/null; }
right_green=$(half_green East) left_green=$(half_green West)
check "the companion is drawn beside the main movie (green share right $right_green, left $left_green)" \
    awk "BEGIN { exit !(${right_green:-0} > 0.5 && ${left_green:-1} < 0.05) }"
check "Control+Q ends the program with 0" grep -q "exit 0" "$WORK/exit.txt"
if [ $FAIL -ne 0 ]; then
    echo "--- log"; cat "$WORK/vindle.log"; cat "$WORK/x.out"
fi
finish
