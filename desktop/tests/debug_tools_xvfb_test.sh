#!/usr/bin/env bash
# Debug Tools in the window under a virtual X display: the menu bar's Debug
# Tools > Show Known Movies opens the "Known Movie List" with the sample movie,
# and its "Save File..." opens the save dialog; the file written there holds
# the movie's header values and tags, as python3 reads them from both files.
# The pictures stay with VINDLE_KEEP_WORK=1.
#
# usage: debug_tools_xvfb_test.sh VINDLE SAMPLE_SWF SWF_TAGS_PY LSAN_SUPPRESSIONS
set -u
VINDLE=$1 SAMPLE=$2 SWF_TAGS=$3 SUPP=$4
export LSAN_OPTIONS="suppressions=$SUPP${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export NO_AT_BRIDGE=1
unset SPDLOG_LEVEL VINDLE_LAUNCHER_GAME XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME NO_COLOR VINDLE_RENDERER
HERE=$(cd "$(dirname "$0")" && pwd)
for tool in Xvfb xdotool import convert identify python3; do
    command -v $tool >/dev/null || { echo "missing tool: $tool"; exit 1; }
done

WORK=$(mktemp -d /tmp/vindle-debug-tools-XXXXXX)
if [ -n "${VINDLE_KEEP_WORK:-}" ]; then echo "work: $WORK"; else trap 'rm -rf "$WORK"' EXIT; fi
mkdir -p "$WORK/home/.config/vindle"
printf 'language = "en-US"\nframe_interpolation = false\n' > "$WORK/home/.config/vindle/preferences.toml"
cp "$SAMPLE" "$WORK/movie.swf"

# "labels PNG": the middle x of each label of the menu bar. "rows PNG X0 X1 Y0
# Y1": the middle y of each line of text in that box. "button PNG Y0 Y1": the
# middle of the rightmost button (the theme's light blue) between those rows.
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
if what == "labels":
    print(" ".join(str((a + b) // 2) for a, b in runs([any(dark(x, y) for y in range(6, 19)) for x in range(w)], 7)))
elif what == "rows":
    x0, x1, y0, y1 = map(int, sys.argv[3:7])
    print(" ".join(str(y0 + (a + b) // 2) for a, b in runs([any(dark(x, y) for x in range(x0, x1)) for y in range(y0, y1)], 2)))
elif what == "button":
    y0, y1 = map(int, sys.argv[3:5])
    blue = lambda x, y: px(p, w, x, y) == (170, 204, 244)
    best = None
    for y in range(y0, y1):
        for a, b in runs([blue(x, y) for x in range(w)], 1):
            if b - a > 20 and (best is None or a > best[0]):
                best = (a, b, y)
    if best:
        ys = [y for y in range(y0, y1) if blue((best[0] + best[1]) // 2, y)]
        print((best[0] + best[1]) // 2, (ys[0] + ys[-1]) // 2)
PY

cat > "$WORK/run.sh" <<'RUN'
. "$COMMON"
set -u
cd "$WORK"
HOME="$WORK/home" "$VINDLE" "$WORK/movie.swf" > "$WORK/stdout" 2> "$WORK/stderr" &
P=$!
w=
for i in $(seq 1 600); do w=$(xdotool search --pid $P 2>/dev/null | head -1); [ -n "$w" ] && break; sleep 0.1; done
[ -n "$w" ] || { echo "no window"; exit 1; }
sleep 2
xdotool windowsize --sync "$w" 1000 700; sleep 2
import -window "$w" "$WORK/bar.png"
set -- $(python3 "$WORK/find.py" labels "$WORK/bar.png")
echo "menu labels at: $*"
debug=${5:-}
[ -n "$debug" ] || { echo "no fifth menu"; signal_own -TERM $P; exit 1; }
xdotool mousemove --window "$w" "$debug" 11 click 1; sleep 1
import -window "$w" "$WORK/menu.png"
set -- $(python3 "$WORK/find.py" rows "$WORK/menu.png" $((debug - 30)) $((debug + 100)) 28 200)
echo "menu rows at: $*"
known=${4:-}
[ -n "$known" ] || { echo "no fourth row"; signal_own -TERM $P; exit 1; }
xdotool mousemove --window "$w" $((debug + 10)) "$known" click 1; sleep 1.5
xdotool mousemove --window "$w" 990 690; sleep 0.5
import -window "$w" "$WORK/list.png"
set -- $(python3 "$WORK/find.py" button "$WORK/list.png" 125 170)
echo "save button at: $*"
[ $# -eq 2 ] || { echo "no save button"; signal_own -TERM $P; exit 1; }
xdotool mousemove --window "$w" "$1" "$2" click 1
d=
for i in $(seq 1 100); do d=$(xdotool search --name "^Save$" 2>/dev/null | head -1); [ -n "$d" ] && break; sleep 0.1; done
[ -n "$d" ] || { echo "no save dialog"; signal_own -TERM $P; exit 1; }
sleep 1.5
import -window root "$WORK/dialog.png"
xdotool windowfocus --sync "$d"; xdotool mousemove 575 27 click 1; sleep 0.3
xdotool key --window "$d" ctrl+a; xdotool type --window "$d" --delay 20 "$WORK/saved.swf"; sleep 0.5
xdotool key --window "$d" Return
for i in $(seq 1 100); do [ -s "$WORK/saved.swf" ] && break; sleep 0.1; done
sleep 0.5
signal_own -TERM $P; wait $P
RUN
COMMON="$(cd "$(dirname "$0")" && pwd)/xvfb_common.sh" WORK="$WORK" VINDLE="$VINDLE" timeout 180 "$HERE/xvfb_run_fresh.sh" -s "-screen 0 1280x800x24" bash "$WORK/run.sh" > "$WORK/run.out" 2>&1
cat "$WORK/run.out"

PASS=0 FAIL=0
ok() { PASS=$((PASS + 1)); echo "ok: $1"; }
bad() { FAIL=$((FAIL + 1)); echo "FAILED: $1"; }
if [ -s "$WORK/saved.swf" ]; then ok "Save File... wrote the file"; else bad "Save File... wrote the file"; fi
python3 "$SWF_TAGS" "$WORK/movie.swf" > "$WORK/want.txt" 2>&1
python3 "$SWF_TAGS" "$WORK/saved.swf" > "$WORK/got.txt" 2>&1
if [ -s "$WORK/want.txt" ] && diff "$WORK/want.txt" "$WORK/got.txt"; then
    ok "the saved file has the movie's header values and tags"
else
    bad "the saved file has the movie's header values and tags"
fi
grep -q "length-matches True" "$WORK/got.txt" && ok "the saved header's length is the file's" || bad "the saved header's length is the file's"
if grep -q "ERROR: AddressSanitizer\|runtime error" "$WORK/stderr" 2>/dev/null; then bad "no sanitizer report"; cat "$WORK/stderr"; else ok "no sanitizer report"; fi
echo "$PASS passed, $FAIL failed"
[ "$FAIL" -eq 0 ]
