#!/usr/bin/env bash
# The window's menu bar under a virtual X display. The window keeps 24 pixels
# above the movie for the bar (550 x 424 for the 550 x 400 sample), and the bar
# shows the six menus; a click on each opens its drop-down below it. File >
# Open File... opens the file dialog, and the movie typed into it (an
# ffmpeg-made SWF: a moving test picture and a tone) replaces the sample and is
# heard (SDL's disk driver writes the sound out). Controls > Volume controls
# opens the volume window, whose Mute silences the movie (the sound written
# from then on is zeros) and is saved as "mute = true". In full screen (F11)
# the bar is gone and the movie starts at the top. With --no-gui the window is
# the movie's size and shows no bar. The pictures stay with VINDLE_KEEP_WORK=1.
#
# usage: menu_bar_xvfb_test.sh VINDLE SAMPLE_SWF LSAN_SUPPRESSIONS
set -u
VINDLE=$1 SAMPLE=$2 SUPP=$3
export LSAN_OPTIONS="suppressions=$SUPP${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export NO_AT_BRIDGE=1
unset SPDLOG_LEVEL VINDLE_LAUNCHER_GAME XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME NO_COLOR VINDLE_RENDERER
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/xvfb_common.sh"
for tool in Xvfb xdotool xwininfo import convert ffmpeg python3; do
    command -v $tool >/dev/null || { echo "missing tool: $tool"; exit 1; }
done

WORK=$(mktemp -d /tmp/vindle-menu-bar-XXXXXX)
if [ -n "${VINDLE_KEEP_WORK:-}" ]; then echo "work: $WORK"; else trap 'rm -rf "$WORK"' EXIT; fi
mkdir -p "$WORK/home/.config/vindle" "$WORK/movies" "$WORK/plain/.config/vindle"
printf 'language = "en-US"\nframe_interpolation = false\n' > "$WORK/home/.config/vindle/preferences.toml"
cp "$WORK/home/.config/vindle/preferences.toml" "$WORK/plain/.config/vindle/"
# The movie to open: Sorenson video of a test picture and an MP3 tone.
ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=320x240:rate=12 \
    -f lavfi -i "sine=frequency=440:sample_rate=44100" -t 60 -c:v flv1 -c:a libmp3lame -ar 44100 -b:a 64k \
    -f swf "$WORK/movies/tone.swf" || { echo "FAILED: ffmpeg"; exit 1; }

# Finds things in a capture. "labels PNG": the middle x of each label of the bar
# (runs of dark pixels in its rows, parted by gaps wider than the space inside
# "Debug Tools"). "rows PNG X0 X1 Y0 Y1": the middle y of each line of text in
# that box. "checkbox PNG": the middle of the one white square about 20 pixels
# wide (the Mute box; the movie's background is cream, the window's grey).
cat > "$WORK/find.py" <<'PY'
import subprocess, sys

def load(png):
    w, h = map(int, subprocess.check_output(["identify", "-format", "%w %h", png]).split())
    return w, h, subprocess.check_output(["convert", png, "-alpha", "off", "-depth", "8", "rgb:-"])

def dark(px, w, x, y):
    i = 3 * (y * w + x)
    return max(px[i], px[i + 1], px[i + 2]) < 110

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
                out.append((start + last) // 2)
                start = None
    return out

what, png = sys.argv[1], sys.argv[2]
w, h, px = load(png)
if what == "labels":
    print(" ".join(map(str, runs([any(dark(px, w, x, y) for y in range(6, 19)) for x in range(w)], 7))))
elif what == "rows":
    x0, x1, y0, y1 = map(int, sys.argv[3:7])
    print(" ".join(str(y0 + r) for r in runs([any(dark(px, w, x, y) for x in range(x0, x1)) for y in range(y0, y1)], 2)))
elif what == "checkbox":
    white = bytearray(w * h)
    for i in range(w * h):
        white[i] = px[3 * i] == 255 and px[3 * i + 1] == 255 and px[3 * i + 2] == 255
    seen = bytearray(w * h)
    for start in range(w * h):
        if not white[start] or seen[start]:
            continue
        stack, xs, ys = [start], [], []
        seen[start] = 1
        while stack:
            i = stack.pop()
            x, y = i % w, i // w
            xs.append(x)
            ys.append(y)
            for j in (i - 1 if x > 0 else -1, i + 1 if x < w - 1 else -1, i - w, i + w):
                if 0 <= j < w * h and white[j] and not seen[j]:
                    seen[j] = 1
                    stack.append(j)
        bw, bh = max(xs) - min(xs) + 1, max(ys) - min(ys) + 1
        if 14 <= bw <= 28 and 14 <= bh <= 28:
            print((min(xs) + max(xs)) // 2, (min(ys) + max(ys)) // 2)
            break
PY

cat > "$WORK/snippet.sh" <<'SNIPPET'
source "$COMMON"
# The GUI's records of each frame tell when a click or a hover has been drawn.
R="$OUT/widgets.txt"
VINDLE_RECORD_WINDOWS="$R" "$VINDLE" "$SAMPLE" > "$OUT/vindle.log" 2>&1 &
pid=$!
w=$(window_of $pid) || { echo "no window"; signal_own -TERM $pid; exit 1; }
for i in $(seq 1 150); do
    grep -q "First movie frame presented" "$OUT/vindle.log" && break
    sleep 0.1
done
wait_until 30 test -s "$R"
gui_settled "$R"
xdotool windowfocus "$w" 2>/dev/null; sleep 0.3
xdotool getwindowgeometry "$w" > "$OUT/geometry.txt"
gui_point "$w" 300 300 "$R"
import -window "$w" "$OUT/bar.png"
labels=$(python3 "$OUT/find.py" labels "$OUT/bar.png")
echo "$labels" > "$OUT/labels.txt"
set -- $labels
[ $# -eq 6 ] || { echo "the bar shows $# labels"; signal_own -TERM $pid; wait $pid; exit 0; }
i=0
for x in "$@"; do
    i=$((i + 1))
    gui_point "$w" "$x" 12 "$R"
    gui_click "$w" "$x" 12 "$R"
    gui_settled "$R"
    import -window "$w" "$OUT/menu-$i.png"
    # A second click on the label closes its drop-down.
    gui_click "$w" "$x" 12 "$R"
    gui_point "$w" 300 300 "$R"
    import -window "$w" "$OUT/closed-$i.png"
done
# File > Open File... (the drop-down's first line), then the file dialog.
xdotool mousemove --window "$w" "$1" 12; sleep 0.4
xdotool click 1; sleep 1
import -window "$w" "$OUT/file.png"
row=$(python3 "$OUT/find.py" rows "$OUT/file.png" $(($1 - 5)) $(($1 + 40)) 26 60 | awk '{print $1}')
xdotool mousemove --window "$w" $(($1 + 10)) "${row:-40}"; sleep 0.4
xdotool click 1
d=
for i in $(seq 1 150); do
    d=$(xdotool search --name 'Open a single file' 2>/dev/null | head -1)
    [ -n "$d" ] && break
    sleep 0.1
done
if [ -n "$d" ]; then
    echo shown > "$OUT/dialog-shown"
    sleep 1
    import -window "$d" "$OUT/dialog.png"
    xdotool windowfocus --sync "$d" 2>/dev/null
    xdotool key --clearmodifiers ctrl+l; sleep 0.4
    xdotool type --delay 10 "$MOVIES/tone.swf"; sleep 0.6
    xdotool key Return
    # The dialog lies over the window: it must leave the screen.
    for i in $(seq 1 100); do
        xwininfo -id "$d" 2>/dev/null | grep -q "IsViewable" || { echo gone > "$OUT/dialog-gone"; break; }
        sleep 0.1
    done
fi
for i in $(seq 1 300); do
    grep -q "Loaded SWF version 6" "$OUT/vindle.log" && break
    sleep 0.1
done
sleep 3
xdotool getwindowname "$w" > "$OUT/title.txt"
xdotool getwindowgeometry "$w" > "$OUT/geometry-tone.txt"
import -window "$w" "$OUT/tone-1.png"
sleep 0.5
import -window "$w" "$OUT/tone-2.png"
# (Each player opens the sound device anew, which starts the file again.)
tail -c 131072 "$OUT/audio.raw" > "$OUT/playing.raw"
# Controls > Volume controls (the drop-down's third line), then Mute in its window.
xdotool windowfocus "$w" 2>/dev/null; sleep 0.3
xdotool mousemove --window "$w" "$3" 12; sleep 0.4
xdotool click 1; sleep 1
import -window "$w" "$OUT/controls.png"
row=$(python3 "$OUT/find.py" rows "$OUT/controls.png" $(($3 - 20)) $(($3 + 60)) 26 110 | awk '{print $3}')
xdotool mousemove --window "$w" $(($3 + 10)) "${row:-80}"; sleep 0.4
xdotool click 1; sleep 1.5
xdotool mousemove --window "$w" 5 400; sleep 0.5
import -window "$w" "$OUT/volume.png"
box=$(python3 "$OUT/find.py" checkbox "$OUT/volume.png")
if [ -n "$box" ]; then
    xdotool mousemove --window "$w" $box; sleep 0.4
    xdotool click 1; sleep 0.5
fi
# A second's sound for what was on its way when the box was clicked.
sleep 1
muted=$(stat -c %s "$OUT/audio.raw")
import -window "$w" "$OUT/muted.png"
sleep 2.5
tail -c +$((muted + 1)) "$OUT/audio.raw" > "$OUT/muted.raw"
xdotool mousemove --window "$w" 150 150; sleep 0.3
xdotool windowfocus "$w" 2>/dev/null; sleep 0.3
xdotool key --clearmodifiers F11; sleep 3
xdotool getwindowgeometry "$w" > "$OUT/geometry-full.txt"
import -window "$w" "$OUT/fullscreen.png"
signal_own -TERM $pid
wait $pid
echo "exit $?" > "$OUT/exit.txt"
# --no-gui: the movie's size, no bar.
SDL_AUDIODRIVER=dummy "$VINDLE" "$SAMPLE" --no-gui > "$OUT/plain.log" 2>&1 &
pid=$!
w=$(window_of $pid) || { echo "no window"; signal_own -TERM $pid; exit 1; }
for i in $(seq 1 150); do
    grep -q "First movie frame presented" "$OUT/plain.log" && break
    sleep 0.1
done
sleep 1
xdotool getwindowgeometry "$w" > "$OUT/geometry-plain.txt"
xdotool mousemove --window "$w" 300 300; sleep 0.5
import -window "$w" "$OUT/plain.png"
signal_own -TERM $pid
wait $pid
SNIPPET

HOME="$WORK/home" COMMON="$HERE/xvfb_common.sh" VINDLE="$VINDLE" SAMPLE="$SAMPLE" OUT="$WORK" MOVIES="$WORK/movies" \
    VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json GSETTINGS_BACKEND=memory \
    SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$WORK/audio.raw" \
    timeout 240 "$HERE/xvfb_run_fresh.sh" -s "-screen 0 1280x1024x24" bash "$WORK/snippet.sh" > "$WORK/x.out" 2>&1
cat "$WORK/x.out"

geometry() { grep Geometry "$1" 2>/dev/null | awk '{print $2}'; }
# Counts the pixels of a box of a capture that are not the given colour.
others() { convert "$1" -alpha off -crop "$2" +repage -fill black -opaque "$3" -fill white +opaque black \
    -format '%[fx:int(mean*w*h)]' info: 2>/dev/null; }

[ "$(geometry "$WORK/geometry.txt")" = "550x424" ] && ok "the window keeps 24 pixels for the bar (550x424)" \
    || bad "window size with the bar: $(geometry "$WORK/geometry.txt")"
labels=$(cat "$WORK/labels.txt" 2>/dev/null)
set -- $labels
[ $# -eq 6 ] && ok "the bar shows six menus (at x $labels)" || bad "the bar shows $# menus"
# The sample's cream background starts right under the bar.
cream=$(convert "$WORK/bar.png" -alpha off -format '%[pixel:p{300,30}]' info: 2>/dev/null)
bar=$(convert "$WORK/bar.png" -alpha off -format '%[pixel:p{300,12}]' info: 2>/dev/null)
# (Right of the labels: the bar's colour down to its edge line in row 23.)
# (Right of the labels: the bar's colour inside its edge lines (rows 0 and 23, the last column).)
[ "$(others "$WORK/bar.png" 550x1+0+24 "$cream")" = 0 ] && [ "$(others "$WORK/bar.png" 190x22+350+1 "$bar")" = 0 ] \
    && [ "$(others "$WORK/bar.png" 550x1+0+23 "$cream")" = 550 ] \
    && ok "the bar fills the 24 rows above the movie, which starts under it" \
    || bad "the rows around the bar's edge: $(others "$WORK/bar.png" 550x1+0+24 "$cream") / $(others "$WORK/bar.png" 190x22+350+1 "$bar")"
i=0
for x in "$@"; do
    i=$((i + 1))
    # A drop-down: many pixels below the bar, at the label, that were the movie's before.
    changed=$(compare -metric AE -crop 120x60+$((x > 30 ? x - 30 : 0))+26 "$WORK/bar.png" "$WORK/menu-$i.png" null: 2>&1 | awk '{print $1}')
    [ "${changed:-0}" -gt 1500 ] && ok "menu $i opens its drop-down ($changed pixels)" || bad "menu $i: no drop-down ($changed pixels)"
    [ "$(others "$WORK/closed-$i.png" 60x40+$((x > 30 ? x - 30 : 0))+30 "$cream")" -lt 400 ] && ok "menu $i closes on a second click" \
        || bad "menu $i stays open"
done
[ -s "$WORK/dialog-shown" ] && ok "File > Open File... shows the file dialog" || bad "no file dialog"
[ -s "$WORK/dialog-gone" ] && ok "the file dialog leaves the screen once a movie is chosen" \
    || bad "the file dialog stays on the screen"
grep -q "tone.swf" "$WORK/title.txt" 2>/dev/null && ok "the chosen movie plays (title: $(cat "$WORK/title.txt"))" \
    || bad "the window's title after the dialog: $(cat "$WORK/title.txt" 2>/dev/null)"
[ "$(geometry "$WORK/geometry-tone.txt")" = "320x264" ] && ok "the window fits the chosen movie under the bar (320x264)" \
    || bad "window size for the chosen movie: $(geometry "$WORK/geometry-tone.txt")"
moved=$(compare -metric AE "$WORK/tone-1.png" "$WORK/tone-2.png" null: 2>&1 | awk '{print $1}')
[ "${moved:-0}" -gt 0 ] && ok "its picture moves" || bad "its picture stands still"
# The sound: signed 16-bit stereo or 32-bit float, whichever SDL chose; zero bytes are silence either way.
python3 - "$WORK/playing.raw" "$WORK/muted.raw" > "$WORK/audio-check.txt" <<'PY'
import sys
playing, muted = (open(p, "rb").read() for p in sys.argv[1:3])
print(sum(1 for b in playing if b), sum(1 for b in muted if b), len(muted))
PY
read heard quiet span < "$WORK/audio-check.txt"
[ "${heard:-0}" -gt 10000 ] && ok "the chosen movie's tone is heard" || bad "no sound from the chosen movie ($heard)"
[ "${span:-0}" -gt 100000 ] && [ "${quiet:-1}" -eq 0 ] && ok "Mute in the volume window silences it ($span bytes of zeros)" \
    || bad "after Mute: $quiet non-zero bytes of $span"
grep -q "^mute = true" "$WORK/home/.config/vindle/preferences.toml" && ok "the mute is saved" \
    || bad "preferences after Mute: $(cat "$WORK/home/.config/vindle/preferences.toml")"
# Without a window manager the window keeps its size in full screen, but the
# stage takes the screen's: the movie is drawn from the window's top, without the bar.
full=$(geometry "$WORK/geometry-full.txt")
[ "$(others "$WORK/fullscreen.png" "${full%x*}x22+0+1" "$bar")" -gt $(( ${full%x*} * 20 )) ] && ok "no bar in full screen" \
    || bad "the bar's colour at the top in full screen"
changed=$(compare -metric AE "$WORK/tone-2.png" "$WORK/fullscreen.png" null: 2>&1 | awk '{print $1}')
[ "${changed:-0}" -gt 20000 ] && ok "F11 draws the movie at the screen's size" || bad "F11 changed $changed pixels"
[ "$(geometry "$WORK/geometry-plain.txt")" = "550x400" ] && ok "--no-gui: the window is the movie's size" \
    || bad "--no-gui window: $(geometry "$WORK/geometry-plain.txt")"
[ "$(others "$WORK/plain.png" 550x24+0+0 "$cream")" -lt 300 ] && ok "--no-gui: no bar" || bad "--no-gui: something at the top"
grep -q "exit 0" "$WORK/exit.txt" 2>/dev/null && ok "SIGTERM ends with status 0" || bad "exit: $(cat "$WORK/exit.txt" 2>/dev/null)"
[ "$FAIL" -eq 0 ] || { echo "--- log"; tail -40 "$WORK/vindle.log"; }
finish
