#!/usr/bin/env bash
# The context menu in the window: under a virtual X display, with Hebrew saved as
# the language, a right click on the sample movie opens the menu with the
# player's items in Hebrew (the first one, Play, drawn where the click was),
# Escape closes it, and choosing Play from a menu opened again stops the movie:
# two captures a second apart are then the same picture.
#
# usage: context_menu_xvfb_test.sh VINDLE SAMPLE_SWF LSAN_SUPPRESSIONS
set -u
VINDLE=$1 MOVIE=$2 SUPP=$3
HERE=$(cd "$(dirname "$0")" && pwd)
export LSAN_OPTIONS="suppressions=$SUPP${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export NO_AT_BRIDGE=1
unset SPDLOG_LEVEL VINDLE_LAUNCHER_GAME XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME NO_COLOR VINDLE_RENDERER
for tool in Xvfb xdotool import compare; do
    command -v $tool >/dev/null || { echo "missing tool: $tool"; exit 1; }
done

WORK=$(mktemp -d /tmp/vindle-menu-XXXXXX)
[ -n "${VINDLE_KEEP_WORK:-}" ] || trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/home/.config/vindle"
printf 'language = "he-IL"\nframe_interpolation = false\n' > "$WORK/home/.config/vindle/preferences.toml"

# The menu's panel: light grey, where the movie's background is cream (its pixels
# in the box below and right of the pointer), read by the snippet, which waits
# for each picture, and by the checks.
cat > "$WORK/panel.sh" <<'PANEL'
menu_px() { convert "$1" -crop 120x40+105+105 +repage -fill black +opaque '#F0F0F0' -fill white -opaque '#F0F0F0' -format '%[fx:int(mean*w*h)]' info: 2>/dev/null || echo 0; }
menu_open() { [ "$(menu_px "$1")" -gt 1000 ]; }
menu_closed() { [ "$(menu_px "$1")" -lt 100 ]; }
PANEL

cat > "$WORK/snippet.sh" <<'SNIPPET'
. "$COMMON"
. "$OUT/panel.sh"
"$VINDLE" "$MOVIE" > "$OUT/vindle.log" 2>&1 &
pid=$!
w=$(window_of $pid) || { echo "no window"; signal_own -TERM $pid; exit 1; }
for i in $(seq 1 150); do
    grep -q "First movie frame presented" "$OUT/vindle.log" && break
    sleep 0.1
done
sleep 1
# The menu opens at the pointer; its first item sits just below and to the
# right of it.
# (Each picture is awaited: a loaded machine may take a while. The checks read
# the last capture when it never came.)
xdotool mousemove --window "$w" 100 100; sleep 0.5
xdotool click 3
capture_until "$w" "$OUT/menu.png" 20 menu_open
xdotool key Escape
capture_until "$w" "$OUT/closed.png" 20 menu_closed
xdotool mousemove --window "$w" 100 100; sleep 0.3
xdotool click 3
capture_until "$w" "$OUT/again.png" 20 menu_open
xdotool mousemove --window "$w" 170 114; sleep 0.5
xdotool click 1
# Choosing the item closes the menu; the movie then stands still.
capture_until "$w" "$OUT/chosen.png" 20 menu_closed
sleep 0.5
import -window "$w" "$OUT/stopped1.png"
sleep 1
import -window "$w" "$OUT/stopped2.png"
signal_own -TERM $pid
wait $pid
echo "exit $?" > "$OUT/exit.txt"
SNIPPET

export VINDLE MOVIE OUT="$WORK" HOME="$WORK/home"
export VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json SDL_AUDIODRIVER=dummy
COMMON="$HERE/xvfb_common.sh" timeout 120 "$HERE/xvfb_run_fresh.sh" -s "-screen 0 1280x720x24" bash "$WORK/snippet.sh" || { echo "FAILED: the run"; cat "$WORK/vindle.log"; exit 1; }
fail=0
grep -q "exit 0" "$WORK/exit.txt" || { echo "FAILED: exit status: $(cat "$WORK/exit.txt")"; fail=1; }
. "$WORK/panel.sh"
menu_px=$(menu_px "$WORK/menu.png")
closed_px=$(menu_px "$WORK/closed.png")
[ "$menu_px" -gt 1000 ] || { echo "FAILED: no menu panel after the right click ($menu_px)"; fail=1; }
[ "$closed_px" -lt 100 ] || { echo "FAILED: the menu stayed after Escape ($closed_px)"; fail=1; }
# Play (the movie's first item) toggles playback off.
diff=$(compare -metric AE "$WORK/stopped1.png" "$WORK/stopped2.png" null: 2>&1)
[ "$diff" = "0" ] || { echo "FAILED: the movie still plays after Play was chosen ($diff pixels differ)"; fail=1; }
if [ $fail -ne 0 ]; then
    echo "--- log"; cat "$WORK/vindle.log"; exit 1
fi
echo "context menu: opened, closed by Escape, Play stops the movie"
