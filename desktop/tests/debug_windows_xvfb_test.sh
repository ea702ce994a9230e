#!/usr/bin/env bash
# One screenshot per kind of debug window under a virtual X display: each
# Debug Tools entry is chosen with xdotool at the rectangle the GUI recorded
# for it (VINDLE_RECORD_WINDOWS), and every window rectangle recorded in that
# frame is drawn into a copy of the screenshot (shot-N-boxes.png). A window
# counts as shown when its rectangle lies inside the picture and the picture
# differs inside it from the one taken before any window opened. The
# pictures stay with VINDLE_KEEP_WORK=1.
#
# usage: debug_windows_xvfb_test.sh VINDLE SAMPLE_SWF LSAN_SUPPRESSIONS
set -u
VINDLE=$1 SAMPLE=$2 SUPP=$3
export LSAN_OPTIONS="suppressions=$SUPP${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export NO_AT_BRIDGE=1
unset SPDLOG_LEVEL VINDLE_LAUNCHER_GAME XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME NO_COLOR VINDLE_RENDERER
for tool in Xvfb xdotool import convert compare identify; do
    command -v $tool >/dev/null || { echo "missing tool: $tool"; exit 1; }
done

WORK=$(mktemp -d /tmp/vindle-debug-windows-XXXXXX)
if [ -n "${VINDLE_KEEP_WORK:-}" ]; then echo "work: $WORK"; else trap 'rm -rf "$WORK"' EXIT; fi
mkdir -p "$WORK/home/.config/vindle"
printf 'language = "en-US"\nframe_interpolation = false\n' > "$WORK/home/.config/vindle/preferences.toml"
cp "$SAMPLE" "$WORK/movie.swf"

cat > "$WORK/run.sh" <<'RUN'
. "$COMMON"
set -u
cd "$WORK"
# The centre of the widget recorded under exactly this label.
centre() { record_centre "$1" "$WORK/widgets.txt"; }
recorded() { [ -n "$(centre "$1")" ]; }
VINDLE_RECORD_WINDOWS="$WORK/widgets.txt" HOME="$WORK/home" "$VINDLE" "$WORK/movie.swf" > "$WORK/stdout" 2> "$WORK/stderr" &
P=$!
w=$(window_of $P) || { echo "no window"; exit 1; }
# The first frame of the GUI, then the frames at the new size.
wait_until 60 recorded "menu:Debug Tools" || { echo "no Debug Tools menu recorded"; signal_own -TERM $P; exit 1; }
gui_settled "$WORK/widgets.txt"
xdotool windowsize --sync "$w" 1000 700
gui_settled "$WORK/widgets.txt"
import -window "$w" "$WORK/shot-0.png"
n=0
for entry in "View Stage Info" "View Root MovieClip" "View Movie" "Show Known Movies" "Show Domains" "Search Display Objects..."; do
    n=$((n + 1))
    m=$(centre "menu:Debug Tools")
    [ -n "$m" ] || { echo "no Debug Tools menu recorded"; signal_own -TERM $P; exit 1; }
    xdotool mousemove --window "$w" $m click 1
    wait_until 20 recorded "$entry"
    gui_settled "$WORK/widgets.txt"
    e=$(centre "$entry")
    [ -n "$e" ] || { echo "no entry \"$entry\" recorded"; signal_own -TERM $P; exit 1; }
    gui_click "$w" $e "$WORK/widgets.txt" || echo "the records did not change after \"$entry\""
    gui_point "$w" 995 695 "$WORK/widgets.txt"
    import -window "$w" "$WORK/shot-$n.png"
    cp "$WORK/widgets.txt" "$WORK/widgets-$n.txt"
    echo "$entry" > "$WORK/entry-$n.txt"
done
signal_own -TERM $P; wait $P
RUN
COMMON="$(cd "$(dirname "$0")" && pwd)/xvfb_common.sh" WORK="$WORK" VINDLE="$VINDLE" timeout 240 "$(cd "$(dirname "$0")" && pwd)/xvfb_run_fresh.sh" -s "-screen 0 1280x800x24" bash "$WORK/run.sh" > "$WORK/run.out" 2>&1
cat "$WORK/run.out"

PASS=0 FAIL=0
ok() { PASS=$((PASS + 1)); echo "ok: $1"; }
bad() { FAIL=$((FAIL + 1)); echo "FAILED: $1"; }
# The windows of each frame: "x0 y0 x1 y1 title".
windows() { awk '{ s = $0; sub(/^[^ ]+ [^ ]+ [^ ]+ [^ ]+ /, "", s) } s ~ /^window:/ { sub(/^window:/, "", s); print $1, $2, $3, $4, s }' "$1"; }
touch "$WORK/widgets-0.txt"
for n in 1 2 3 4 5 6; do
    [ -s "$WORK/shot-$n.png" ] || { bad "screenshot $n was taken"; continue; }
    entry=$(cat "$WORK/entry-$n.txt")
    read -r W H < <(identify -format "%w %h" "$WORK/shot-$n.png")
    draw=()
    while read -r x0 y0 x1 y1 title; do draw+=(-draw "rectangle $x0,$y0 $x1,$y1"); done < <(windows "$WORK/widgets-$n.txt")
    convert "$WORK/shot-$n.png" -fill none -stroke red -strokewidth 2 "${draw[@]}" "$WORK/shot-$n-boxes.png"
    # The window this entry opened: a title the frame before did not record.
    new=$(comm -13 <(windows "$WORK/widgets-$((n - 1)).txt" | cut -d' ' -f5- | sort -u) \
                   <(windows "$WORK/widgets-$n.txt" | cut -d' ' -f5- | sort -u) | head -1)
    if [ "$entry" = "Search Display Objects..." ]; then
        # The picker draws no window of its own rectangle; the shot is kept.
        ok "$entry: screenshot taken"
        continue
    fi
    if [ -z "$new" ]; then bad "$entry opened a window"; continue; fi
    read -r x0 y0 x1 y1 < <(windows "$WORK/widgets-$n.txt" | awk -v t="$new" '{ s = $0; sub(/^[^ ]+ [^ ]+ [^ ]+ [^ ]+ /, "", s) } s == t { print $1, $2, $3, $4; exit }')
    if [ "$x0" -ge 0 ] && [ "$y0" -ge 0 ] && [ "$x1" -le "$W" ] && [ "$y1" -le "$H" ] && [ "$x1" -gt $((x0 + 50)) ] && [ "$y1" -gt $((y0 + 50)) ]; then
        ok "$entry: \"$new\" at $x0,$y0 to $x1,$y1 inside the ${W}x${H} picture"
    else
        bad "$entry: \"$new\" at $x0,$y0 to $x1,$y1 inside the ${W}x${H} picture"
    fi
    geometry="$((x1 - x0))x$((y1 - y0))+$x0+$y0"
    convert "$WORK/shot-0.png" -crop "$geometry" +repage "$WORK/before-$n.png"
    convert "$WORK/shot-$n.png" -crop "$geometry" +repage "$WORK/after-$n.png"
    changed=$(compare -metric AE "$WORK/before-$n.png" "$WORK/after-$n.png" null: 2>&1)
    area=$(((x1 - x0) * (y1 - y0)))
    if [ "${changed%%.*}" -gt $((area / 20)) ] 2>/dev/null; then
        ok "$entry: the picture changed inside \"$new\" ($changed of $area pixels)"
    else
        bad "$entry: the picture changed inside \"$new\" ($changed of $area pixels)"
    fi
done
if grep -q "ERROR: AddressSanitizer\|runtime error" "$WORK/stderr" 2>/dev/null; then bad "no sanitizer report"; cat "$WORK/stderr"; else ok "no sanitizer report"; fi
echo "$PASS passed, $FAIL failed"
[ "$FAIL" -eq 0 ]
