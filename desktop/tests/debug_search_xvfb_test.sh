#!/usr/bin/env bash
# The display-object picker in the window under a virtual X display: Debug
# Tools > Search Display Objects... opens the "Display Object Picker"; after
# "Start Searching" a click on the stage lists the objects under the pointer
# (the root clip and the sprite "target"), each outlined on stage in its
# palette colour and shown with a swatch of that colour in the list; hovering
# a result's button outlines that object alone in red; clicking it opens the
# object's window; each of its tabs is pressed and shot (the window's recorded
# rectangle drawn into a copy, tab-*-boxes.png); unticking "Visible" on its
# Display tab hides the target from the next frame on. Tabs, the checkbox and
# windows are found at the rectangles the GUI records (VINDLE_RECORD_WINDOWS).
# The pictures stay with VINDLE_KEEP_WORK=1.
#
# usage: debug_search_xvfb_test.sh VINDLE LSAN_SUPPRESSIONS
set -u
VINDLE=$(realpath "$1") SUPP=$(realpath "$2")
export LSAN_OPTIONS="suppressions=$SUPP${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export NO_AT_BRIDGE=1
unset SPDLOG_LEVEL VINDLE_LAUNCHER_GAME XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME NO_COLOR VINDLE_RENDERER
for tool in Xvfb xdotool import convert identify python3 haxe; do
    command -v $tool >/dev/null || { echo "missing tool: $tool"; exit 1; }
done

WORK=$(mktemp -d /tmp/vindle-debug-search-XXXXXX)
if [ -n "${VINDLE_KEEP_WORK:-}" ]; then echo "work: $WORK"; else trap 'rm -rf "$WORK"' EXIT; fi
mkdir -p "$WORK/home/.config/vindle"
printf 'language = "en-US"\nframe_interpolation = false\n' > "$WORK/home/.config/vindle/preferences.toml"

# A 400 x 300 stage with a grey sprite "target" on its right half, away from
# where the picker window opens, and a small one in the top left corner, so that
# the root clip's outline lies apart from the target's.
cat > "$WORK/Main.hx" <<'HX'
class Main {
    static function main() {
        var s = new flash.display.Sprite();
        s.name = "target";
        s.graphics.beginFill(0x808080);
        s.graphics.drawRect(250, 150, 130, 130);
        flash.Lib.current.addChild(s);
        var corner = new flash.display.Sprite();
        corner.graphics.beginFill(0x808080);
        corner.graphics.drawRect(0, 0, 10, 10);
        flash.Lib.current.addChild(corner);
    }
}
HX
(cd "$WORK" && haxe -swf movie.swf -swf-version 10 -swf-header 400:300:30:FFFFFF -D dontWaitStage -main Main) ||
    { echo "haxe made no movie"; exit 1; }

# "labels PNG": the middle x of each label of the menu bar. "rows PNG X0 X1 Y0
# Y1": the middle y of each line of text in that box. "button PNG X0 Y0 X1 Y1":
# the middle of the widest button (the theme's light blue) in that box.
# "count PNG R G B [X0 Y0 X1 Y1]": pixels within 3 of that colour. "find PNG R
# G B X0 Y0 X1 Y1": the middle of the pixels of that colour in the box.
cat > "$WORK/find.py" <<'PY'
import subprocess, sys

def load(png):
    w, h = map(int, subprocess.check_output(["identify", "-format", "%w %h", png]).split())
    return w, h, subprocess.check_output(["convert", png, "-alpha", "off", "-depth", "8", "rgb:-"])

def px(p, w, x, y):
    i = 3 * (y * w + x)
    return p[i], p[i + 1], p[i + 2]

def runs(flags, gap):
    out, start, last, miss = [], None, None, 0
    for i, f in enumerate(list(flags) + [False] * (gap + 1)):
        if f:
            if start is None:
                start = i
            last, miss = i, 0
        elif start is not None:
            miss += 1
            if miss > gap:
                out.append((start, last))
                start = None
    return out

what, png = sys.argv[1], sys.argv[2]
w, h, p = load(png)
dark = lambda x, y: max(px(p, w, x, y)) < 110
near = lambda c, want: all(abs(a - b) <= 3 for a, b in zip(c, want))
if what == "labels":
    print(" ".join(str((a + b) // 2) for a, b in runs([any(dark(x, y) for y in range(6, 19)) for x in range(w)], 7)))
elif what == "rows":
    x0, x1, y0, y1 = map(int, sys.argv[3:7])
    print(" ".join(str(y0 + (a + b) // 2) for a, b in runs([any(dark(x, y) for x in range(x0, x1)) for y in range(y0, y1)], 2)))
elif what == "button":
    x0, y0, x1, y1 = map(int, sys.argv[3:7])
    blue = lambda x, y: px(p, w, x, y) == (170, 204, 244)
    best = None
    for y in range(y0, min(y1, h)):
        for a, b in runs([blue(x, y) for x in range(x0, min(x1, w))], 1):
            if best is None or b - a > best[1] - best[0]:
                best = (x0 + a, x0 + b, y)
    if best and best[1] - best[0] > 20:
        mid = (best[0] + best[1]) // 2
        ys = [y for y in range(y0, min(y1, h)) if blue(mid, y)]
        print(mid, (ys[0] + ys[-1]) // 2)
elif what in ("count", "find"):
    want = tuple(map(int, sys.argv[3:6]))
    x0, y0, x1, y1 = map(int, sys.argv[6:10]) if len(sys.argv) > 6 else (0, 0, w, h)
    hits = [(x, y) for y in range(y0, min(y1, h)) for x in range(x0, min(x1, w)) if near(px(p, w, x, y), want)]
    if what == "count":
        print(len(hits))
    elif hits:
        print(sum(x for x, _ in hits) // len(hits), sum(y for _, y in hits) // len(hits))
PY

cat > "$WORK/run.sh" <<'RUN'
. "$COMMON"
set -u
cd "$WORK"
F="python3 $WORK/find.py"
# The centre of the widget recorded under exactly this label in the last frame.
centre() { record_centre "$1" "$WORK/widgets.txt"; }
recorded() { [ -n "$(centre "$1")" ]; }
R="$WORK/widgets.txt"
VINDLE_RECORD_WINDOWS="$R" HOME="$WORK/home" "$VINDLE" "$WORK/movie.swf" > "$WORK/stdout" 2> "$WORK/stderr" &
P=$!
w=$(window_of $P) || { echo "no window"; exit 1; }
# The first frame of the GUI, then the frames at the new size.
wait_until 60 recorded "menu:Debug Tools" || { echo "no Debug Tools menu recorded"; signal_own -TERM $P; exit 1; }
gui_settled "$R"
xdotool windowsize --sync "$w" 1000 700
gui_settled "$R"
import -window "$w" "$WORK/bar.png"
set -- $($F labels "$WORK/bar.png")
echo "menu labels at: $*"
debug=${5:-}
[ -n "$debug" ] || { echo "no fifth menu"; signal_own -TERM $P; exit 1; }
gui_click "$w" "$debug" 11 "$R"
gui_settled "$R"
import -window "$w" "$WORK/menu.png"
set -- $($F rows "$WORK/menu.png" $((debug - 30)) $((debug + 160)) 28 260)
echo "menu rows at: $*"
[ $# -ge 6 ] || { echo "too few menu rows"; signal_own -TERM $P; exit 1; }
search=${!#}  # Search Display Objects... is the last row
gui_click "$w" $((debug + 10)) "$search" "$R"
gui_point "$w" 990 690 "$R"
import -window "$w" "$WORK/picker.png"
set -- $($F button "$WORK/picker.png" 0 30 600 400)
echo "Start Searching at: $*"
[ $# -eq 2 ] || { echo "no Start Searching button"; signal_own -TERM $P; exit 1; }
gui_press "$w" "$1" "$2" "$R"
# The target's middle: stage (315, 215) shown at its scale below the menu bar.
set -- $($F find "$WORK/bar.png" 128 128 128 500 30 1000 700)
echo "target at: $*"
[ $# -eq 2 ] || { echo "no target on stage"; signal_own -TERM $P; exit 1; }
tx=$1 ty=$2
gui_point "$w" "$tx" "$ty" "$R"
import -window "$w" "$WORK/searching.png"
gui_press "$w" "$tx" "$ty" "$R"
gui_point "$w" 990 690 "$R"
import -window "$w" "$WORK/found.png"
echo "$tx $ty" > "$WORK/target.txt"
# The second result row (the target): hover its button, then click it.
set -- $($F find "$WORK/found.png" 0 0 196 0 30 600 500)
echo "target swatch at: $*"
if [ $# -eq 2 ]; then
    gui_point "$w" $(($1 + 40)) "$2" "$R"
    import -window "$w" "$WORK/hover.png"
    gui_click "$w" $(($1 + 40)) "$2" "$R"
    gui_point "$w" 990 690 "$R"
    import -window "$w" "$WORK/opened.png"
    # Each tab of the target's window, then "Visible" on its Display tab.
    tabs=$(awk '{ s = $0; sub(/^[^ ]+ [^ ]+ [^ ]+ [^ ]+ /, "", s) } s ~ /^item:tab:/ { sub(/^item:tab:/, "", s); print s }' "$WORK/widgets.txt" | sort -u)
    echo "tabs:" $tabs
    k=0
    while IFS= read -r tab; do
        c=$(centre "item:tab:$tab")
        [ -n "$c" ] || continue
        k=$((k + 1))
        gui_press "$w" $c "$R"
        gui_point "$w" 990 690 "$R"
        import -window "$w" "$WORK/tab-$k.png"
        cp "$WORK/widgets.txt" "$WORK/tab-$k.txt"
    done <<< "$tabs"
    c=$(centre "item:tab:Display")
    [ -n "$c" ] && gui_press "$w" $c "$R"
    v=$(centre "item:Visible")
    echo "Visible at: $v"
    if [ -n "$v" ]; then
        gui_press "$w" $v "$R"
        gui_point "$w" 990 690 "$R"
        import -window "$w" "$WORK/hidden.png"
    fi
fi
signal_own -TERM $P; wait $P
RUN
COMMON="$(cd "$(dirname "$0")" && pwd)/xvfb_common.sh" WORK="$WORK" VINDLE="$VINDLE" timeout 180 "$(cd "$(dirname "$0")" && pwd)/xvfb_run_fresh.sh" -s "-screen 0 1280x800x24" bash "$WORK/run.sh" > "$WORK/run.out" 2>&1
cat "$WORK/run.out"

PASS=0 FAIL=0
ok() { PASS=$((PASS + 1)); echo "ok: $1"; }
bad() { FAIL=$((FAIL + 1)); echo "FAILED: $1"; }
count() { [ -s "$1" ] && python3 "$WORK/find.py" count "$@" || echo 0; }
# Outlines on stage: palette entry 0 (0, 99, 0) for the root clip, entry 1
# (0, 0, 140) for the target; the swatches in the list show the same entries
# in the GUI's colours (0, 168, 0) and (0, 0, 196).
[ "$(count "$WORK/picker.png" 0 99 0)" -eq 0 ] && ok "nothing outlined before the search" ||
    bad "nothing outlined before the search"
[ "$(count "$WORK/found.png" 0 99 0)" -gt 200 ] && ok "the root clip is outlined in the first colour" ||
    bad "the root clip is outlined in the first colour"
[ "$(count "$WORK/found.png" 0 0 140)" -gt 200 ] && ok "the target is outlined in the second colour" ||
    bad "the target is outlined in the second colour"
[ "$(count "$WORK/found.png" 0 168 0 0 30 600 500)" -gt 100 ] && ok "the root clip is listed" ||
    bad "the root clip is listed"
[ "$(count "$WORK/found.png" 0 0 196 0 30 600 500)" -gt 100 ] && ok "the target is listed" || bad "the target is listed"
if [ -s "$WORK/hover.png" ] && [ "$(count "$WORK/hover.png" 255 0 0)" -gt 200 ] &&
    [ "$(count "$WORK/hover.png" 0 99 0)" -eq 0 ]; then
    ok "hovering a result outlines it alone in red"
else
    bad "hovering a result outlines it alone in red"
fi
# The target's grey square around the point clicked, before and after "Visible".
if [ -s "$WORK/target.txt" ]; then
    read -r tx ty < "$WORK/target.txt"
    box="$((tx - 60)) $((ty - 60)) $((tx + 60)) $((ty + 60))"
    [ "$(count "$WORK/opened.png" 128 128 128 $box)" -gt 5000 ] && ok "the target is drawn before the untick" ||
        bad "the target is drawn before the untick"
    [ -s "$WORK/hidden.png" ] && [ "$(count "$WORK/hidden.png" 128 128 128 $box)" -lt 50 ] &&
        ok "unticking \"Visible\" hides the target from the next frame on" ||
        bad "unticking \"Visible\" hides the target from the next frame on"
fi
# One shot per tab of the object's window, its recorded rectangle drawn in a copy.
shots=0
for txt in "$WORK"/tab-*.txt; do
    [ -s "$txt" ] || continue
    png=${txt%.txt}.png
    read -r x0 y0 x1 y1 < <(awk '{ s = $0; sub(/^[^ ]+ [^ ]+ [^ ]+ [^ ]+ /, "", s) } s ~ /^window:MovieClip/ { print $1, $2, $3, $4; exit }' "$txt")
    [ -n "${x1:-}" ] && [ -s "$png" ] || continue
    convert "$png" -fill none -stroke red -strokewidth 2 -draw "rectangle $x0,$y0 $x1,$y1" "${png%.png}-boxes.png"
    shots=$((shots + 1))
done
[ "$shots" -ge 5 ] && ok "a screenshot of each of the window's $shots tabs" ||
    bad "a screenshot of each of the window's tabs ($shots)"
if grep -q "ERROR: AddressSanitizer\|runtime error" "$WORK/stderr" 2>/dev/null; then bad "no sanitizer report"; cat "$WORK/stderr"; else ok "no sanitizer report"; fi
echo "$PASS passed, $FAIL failed"
[ "$FAIL" -eq 0 ]
