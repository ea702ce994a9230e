#!/usr/bin/env bash
# The window fits the movie (and the 24-pixel menu bar above it) and stays on the screen, plays through a burst of
# resizes, remembers the size the user chose in preferences.toml, and logs
# the run summary ("Last 60 s:") after a minute.
#
# usage: window_fit_xvfb_test.sh VINDLE SAMPLE_SWF LSAN_SUPPRESSIONS
set -u
VINDLE=$1 SAMPLE=$2 SUPP=$3
HERE=$(cd "$(dirname "$0")" && pwd)
export LSAN_OPTIONS="suppressions=$SUPP${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export NO_AT_BRIDGE=1 SDL_AUDIODRIVER=dummy SPDLOG_LEVEL=info
unset VINDLE_LAUNCHER_GAME XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME VINDLE_RENDERER
for tool in Xvfb xdotool import compare; do
    command -v $tool >/dev/null || { echo "missing tool: $tool"; exit 1; }
done
WORK=$(mktemp -d /tmp/vindle-fit-XXXXXX)
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/home/.config/vindle"
printf 'frame_interpolation = false\n' > "$WORK/home/.config/vindle/preferences.toml"

cat > "$WORK/snippet.sh" <<'SNIPPET'
. "$COMMON"
"$VINDLE" "$SAMPLE" > "$OUT/vindle.log" 2>&1 &
pid=$!
w=$(window_of $pid) || { echo "no window"; signal_own -TERM $pid; exit 1; }
# The fitting and the remembered sizes are awaited (a loaded machine may take
# a while), never assumed after a fixed pause.
for i in $(seq 1 100); do
    xdotool getwindowgeometry "$w" > "$OUT/geometry.txt"
    grep -q "Geometry: 550x424" "$OUT/geometry.txt" && break
    sleep 0.1
done
sleep 1
for s in 600x420 650x450 700x480 720x500; do xdotool windowsize "$w" ${s%x*} ${s#*x}; sleep 0.03; done
for i in $(seq 1 100); do
    xdotool getwindowgeometry "$w" > "$OUT/resized.txt"
    grep -q "Geometry: 720x500" "$OUT/resized.txt" &&
        grep -q 'width = 720.0, height = 500.0' "$HOME/.config/vindle/preferences.toml" 2>/dev/null && break
    sleep 0.1
done
sleep 0.5
import -window "$w" "$OUT/a.png"
sleep 1
import -window "$w" "$OUT/b.png"
cp "$HOME/.config/vindle/preferences.toml" "$OUT/after-resize.toml"
for i in $(seq 1 80); do
    grep -q "Last 6[0-9] s:" "$OUT/vindle.log" && break
    sleep 1
done
signal_own -TERM $pid
wait $pid
echo "exit $?" > "$OUT/exit.txt"
SNIPPET
COMMON="$HERE/xvfb_common.sh" HOME="$WORK/home" VINDLE="$VINDLE" SAMPLE="$SAMPLE" OUT="$WORK" \
    VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json \
    timeout 200 "$HERE/xvfb_run_fresh.sh" -s "-screen 0 1280x720x24" bash "$WORK/snippet.sh" > "$WORK/x.out" 2>&1

. "$HERE/xvfb_common.sh"

geometry=$(grep Geometry "$WORK/geometry.txt" 2>/dev/null | awk '{print $2}')
check "the window fits the 550 x 400 movie under the menu bar ($geometry)" test "$geometry" = "550x424"
pos=$(grep Position "$WORK/geometry.txt" 2>/dev/null | awk '{print $2}')
x=${pos%,*} y=${pos#*,}
check "the window is on the screen ($pos)" test -n "$pos" -a "${x:--1}" -ge 0 -a "${y:--1}" -ge 0 \
    -a $(( ${x:-0} + 550 )) -le 1280 -a $(( ${y:-0} + 424 )) -le 720
resized=$(grep Geometry "$WORK/resized.txt" 2>/dev/null | awk '{print $2}')
check "the window took the user's size ($resized)" test "$resized" = "720x500"
ae=$(compare -metric AE "$WORK/a.png" "$WORK/b.png" null: 2>&1 | awk '{print $1}')
check "the movie plays on after the resizes (AE $ae)" test "${ae:-0}" != 0
size=$(identify -format '%wx%h' "$WORK/a.png" 2>/dev/null)
check "the picture fills the resized window ($size)" test "$size" = "720x500"
check "the movie's size is remembered" grep -q '= { width = 550.0, height = 400.0 }' "$WORK/after-resize.toml"
check "the window's size is remembered once settled" grep -q 'width = 720.0, height = 500.0' "$WORK/after-resize.toml"
check "the run summary is logged after a minute" grep -q "Last 6[0-9] s: .* pictures (.* drawn) and .* game frames a second, " "$WORK/vindle.log"
check "SIGTERM ends with status 0" grep -q "exit 0" "$WORK/exit.txt"
if [ $FAIL != 0 ]; then
    cat "$WORK/x.out"; tail -30 "$WORK/vindle.log"; cat "$WORK/after-resize.toml"
fi
finish
