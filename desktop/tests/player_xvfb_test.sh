#!/usr/bin/env bash
# The window plays the movie: under a virtual X display, with Smooth Motion off
# in a fresh HOME's preferences, a capture of `vindle SAMPLE --width 550
# --height 400`, below its 24-pixel menu bar, equals one of the frames vindle-run
# draws headless for the same movie; two captures half a second apart differ;
# `--title Demo` names the window.
# With VINDLE_RENDERER=gpu (lavapipe) the window's frame is within 35 dB PSNR of
# one of those frames, and it moves too.
#
# usage: player_xvfb_test.sh VINDLE VINDLE_RUN SAMPLE_SWF LSAN_SUPPRESSIONS
set -u
VINDLE=$1 RUN=$2 SAMPLE=$3 SUPP=$4
HERE=$(cd "$(dirname "$0")" && pwd)
export LSAN_OPTIONS="suppressions=$SUPP${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export NO_AT_BRIDGE=1
unset SPDLOG_LEVEL VINDLE_LAUNCHER_GAME XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME NO_COLOR VINDLE_RENDERER
for tool in xvfb-run xdotool import compare; do
    command -v $tool >/dev/null || { echo "missing tool: $tool"; exit 1; }
done

WORK=$(mktemp -d /tmp/vindle-play-XXXXXX)
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/home/.config/vindle" "$WORK/frames"
printf 'frame_interpolation = false\n' > "$WORK/home/.config/vindle/preferences.toml"

# The headless frames.
(cd "$WORK/frames" && "$RUN" "$SAMPLE" --frames 48 --png f-%d.png) || { echo "FAILED: vindle-run"; exit 1; }

cat > "$WORK/snippet.sh" <<'SNIPPET'
. "$COMMON"
"$VINDLE" "$SAMPLE" --width 550 --height 400 --title Demo > "$OUT/vindle.log" 2>&1 &
pid=$!
w=$(window_of $pid) || { echo "no window"; kill $pid; exit 1; }
sleep 2
xdotool getwindowname "$w" > "$OUT/title.txt"
import -window "$w" "$OUT/a.png"
sleep 0.5
import -window "$w" "$OUT/b.png"
kill -TERM $pid
wait $pid
echo "exit $?" > "$OUT/exit.txt"
SNIPPET
COMMON="$HERE/xvfb_common.sh" HOME="$WORK/home" VINDLE="$VINDLE" SAMPLE="$SAMPLE" OUT="$WORK" \
    timeout 120 xvfb-run -a -s "-screen 0 1280x1024x24" bash "$WORK/snippet.sh" > "$WORK/x.out" 2>&1
mkdir -p "$WORK/gpu"
COMMON="$HERE/xvfb_common.sh" HOME="$WORK/home" VINDLE="$VINDLE" SAMPLE="$SAMPLE" OUT="$WORK/gpu" VINDLE_RENDERER=gpu \
    VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json \
    timeout 120 xvfb-run -a -s "-screen 0 1280x1024x24" bash "$WORK/snippet.sh" > "$WORK/gpu/x.out" 2>&1

. "$HERE/xvfb_common.sh"

[ "$(cat "$WORK/title.txt" 2>/dev/null)" = "Demo" ] && ok "--title Demo names the window" || bad "title: $(cat "$WORK/title.txt" 2>/dev/null)"
if grep -q "exit 0" "$WORK/exit.txt" 2>/dev/null; then ok "quits on SIGTERM"; else bad "exit: $(cat "$WORK/exit.txt" 2>/dev/null)"; tail -40 "$WORK/vindle.log"; fi

ae() { compare -metric AE "$1" "$2" null: 2>&1 | awk '{print $1}'; }
if [ -f "$WORK/a.png" ] && [ -f "$WORK/b.png" ]; then
    convert "$WORK/a.png" -alpha off -crop 550x400+0+24 +repage "$WORK/a-rgb.png"
    convert "$WORK/b.png" -alpha off -crop 550x400+0+24 +repage "$WORK/b-rgb.png"
    [ "$(ae "$WORK/a-rgb.png" "$WORK/b-rgb.png")" != "0" ] && ok "captures 0.5 s apart differ" || bad "the window does not move"
    best=
    for f in "$WORK"/frames/f-*.png; do
        convert "$f" -alpha off "$WORK/f-rgb.png"
        d=$(ae "$WORK/a-rgb.png" "$WORK/f-rgb.png")
        if [ "$d" = "0" ]; then best=$(basename "$f"); break; fi
    done
    [ -n "$best" ] && ok "the window's frame equals vindle-run's $best" || bad "no vindle-run frame equals the window's"
else
    bad "no capture"
    cat "$WORK/x.out" "$WORK/vindle.log" 2>/dev/null | tail -20
fi

# The GPU renderer in the window: the best PSNR against the headless frames.
if [ -f "$WORK/gpu/a.png" ] && [ -f "$WORK/gpu/b.png" ]; then
    convert "$WORK/gpu/a.png" -alpha off -crop 550x400+0+24 +repage "$WORK/gpu/a-rgb.png"
    convert "$WORK/gpu/b.png" -alpha off -crop 550x400+0+24 +repage "$WORK/gpu/b-rgb.png"
    [ "$(ae "$WORK/gpu/a-rgb.png" "$WORK/gpu/b-rgb.png")" != "0" ] && ok "GPU: captures 0.5 s apart differ" \
        || bad "GPU: the window does not move"
    best=0
    for f in "$WORK"/frames/f-*.png; do
        convert "$f" -alpha off "$WORK/f-rgb.png"
        p=$(compare -metric PSNR "$WORK/gpu/a-rgb.png" "$WORK/f-rgb.png" null: 2>&1 | awk '{print $1}')
        [ "$p" = "inf" ] && p=99
        best=$(awk -v a="$best" -v b="$p" 'BEGIN { print (b + 0 > a + 0) ? b : a }')
    done
    awk -v b="$best" 'BEGIN { exit !(b >= 35) }' && ok "GPU: the window's frame is $best dB from a vindle-run frame" \
        || bad "GPU: best PSNR $best dB against vindle-run's frames"
else
    bad "GPU: no capture"
    cat "$WORK/gpu/x.out" "$WORK/gpu/vindle.log" 2>/dev/null | tail -20
fi
finish
