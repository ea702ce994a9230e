#!/usr/bin/env bash
# The window plays the movie: under a virtual X display, with Smooth Motion off
# in a fresh HOME's preferences, a capture of `vindle SAMPLE --width 550
# --height 400`, below its 24-pixel menu bar, equals one of the frames vindle-run
# draws headless for the same movie; a later capture differs; `--title Demo` names the window. With
# VINDLE_RENDERER=gpu (lavapipe) the window's frame is within 35 dB PSNR of one
# of those frames, and it moves too. Captures are repeated until they show the
# frame (or the change), so a busy machine that draws late still passes.
#
# usage: player_xvfb_test.sh VINDLE VINDLE_RUN SAMPLE_SWF LSAN_SUPPRESSIONS
set -u
VINDLE=$1 RUN=$2 SAMPLE=$3 SUPP=$4
HERE=$(cd "$(dirname "$0")" && pwd)
export LSAN_OPTIONS="suppressions=$SUPP${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export NO_AT_BRIDGE=1
unset SPDLOG_LEVEL VINDLE_LAUNCHER_GAME XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME NO_COLOR VINDLE_RENDERER
for tool in Xvfb xdotool import compare; do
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
# Captures are taken until they show what is checked, not after fixed sleeps: on
# a busy machine the first frame, or the next one, may come late. Each wait is
# bounded (a hang guard, far above any real delay).
ae() { compare -metric AE "$1" "$2" null: 2>&1 | awk '{print $1}'; }
# Whether capture $1 shows a headless frame: exactly for the software window,
# within 35 dB PSNR for the GPU one.
shows_a_frame() {
    local f p
    convert "$1" -alpha off -crop 550x400+0+24 +repage "$1.rgb.png" 2>/dev/null || return 1
    for f in "$FRAMES"/f-*.png; do
        if [ -z "${VINDLE_RENDERER:-}" ]; then
            [ "$(ae "$1.rgb.png" "$f")" = "0" ] && { basename "$f" > "$1.match"; return 0; }
        else
            p=$(compare -metric PSNR "$1.rgb.png" "$f" null: 2>&1 | awk '{print $1}')
            [ "$p" = "inf" ] && p=99
            awk -v p="$p" 'BEGIN { exit !(p + 0 >= 35) }' && { echo "$p $(basename "$f")" > "$1.match"; return 0; }
        fi
    done
    return 1
}
"$VINDLE" "$SAMPLE" --width 550 --height 400 --title Demo > "$OUT/vindle.log" 2>&1 &
pid=$!
w=
for i in $(seq 1 600); do
    w=$(xdotool search --pid $pid 2>/dev/null | head -1)
    [ -n "$w" ] && break
    sleep 0.1
done
[ -n "$w" ] || { echo "no window"; signal_own -TERM $pid; exit 1; }
# The first capture that shows one of the movie's frames...
for i in $(seq 1 300); do
    import -window "$w" "$OUT/a.png" 2>/dev/null && shows_a_frame "$OUT/a.png" && break
    rm -f "$OUT/a.png"
    sleep 0.1
done
# ...then a later capture that differs from it: the movie moves.
if [ -f "$OUT/a.png" ]; then
    for i in $(seq 1 300); do
        sleep 0.1
        import -window "$w" "$OUT/b.png" 2>/dev/null || continue
        convert "$OUT/b.png" -alpha off -crop 550x400+0+24 +repage "$OUT/b.png.rgb.png"
        [ "$(ae "$OUT/a.png.rgb.png" "$OUT/b.png.rgb.png")" != "0" ] && break
    done
fi
# The window takes its title once the options are applied: the name it has
# then (or the last one seen).
for i in $(seq 1 100); do
    xdotool getwindowname "$w" > "$OUT/title.txt" 2>/dev/null
    [ "$(cat "$OUT/title.txt")" = "Demo" ] && break
    sleep 0.1
done
signal_own -TERM $pid
wait $pid
echo "exit $?" > "$OUT/exit.txt"
SNIPPET
for f in "$WORK"/frames/f-*.png; do convert "$f" -alpha off "$f"; done
COMMON="$HERE/xvfb_common.sh" HOME="$WORK/home" VINDLE="$VINDLE" SAMPLE="$SAMPLE" OUT="$WORK" FRAMES="$WORK/frames" \
    timeout 200 "$HERE/xvfb_run_fresh.sh" -s "-screen 0 1280x1024x24" bash "$WORK/snippet.sh" > "$WORK/x.out" 2>&1
mkdir -p "$WORK/gpu"
COMMON="$HERE/xvfb_common.sh" HOME="$WORK/home" VINDLE="$VINDLE" SAMPLE="$SAMPLE" OUT="$WORK/gpu" FRAMES="$WORK/frames" VINDLE_RENDERER=gpu \
    VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json \
    timeout 200 "$HERE/xvfb_run_fresh.sh" -s "-screen 0 1280x1024x24" bash "$WORK/snippet.sh" > "$WORK/gpu/x.out" 2>&1

. "$HERE/xvfb_common.sh"

[ "$(cat "$WORK/title.txt" 2>/dev/null)" = "Demo" ] && ok "--title Demo names the window" || bad "title: $(cat "$WORK/title.txt" 2>/dev/null)"
if grep -q "exit 0" "$WORK/exit.txt" 2>/dev/null; then ok "quits on SIGTERM"; else bad "exit: $(cat "$WORK/exit.txt" 2>/dev/null)"; tail -40 "$WORK/vindle.log"; fi

ae() { compare -metric AE "$1" "$2" null: 2>&1 | awk '{print $1}'; }
moved() { [ -f "$1/b.png.rgb.png" ] && [ "$(ae "$1/a.png.rgb.png" "$1/b.png.rgb.png")" != "0" ]; }
if [ -f "$WORK/a.png.match" ]; then
    ok "the window's frame equals vindle-run's $(cat "$WORK/a.png.match")"
    moved "$WORK" && ok "a later capture differs: the window moves" || bad "the window does not move"
else
    bad "no capture of the window equals a vindle-run frame"
    cat "$WORK/x.out" "$WORK/vindle.log" 2>/dev/null | tail -20
fi

# The GPU renderer in the window: within 35 dB PSNR of a headless frame.
if [ -f "$WORK/gpu/a.png.match" ]; then
    read -r best frame < "$WORK/gpu/a.png.match"
    ok "GPU: the window's frame is $best dB from vindle-run's $frame"
    moved "$WORK/gpu" && ok "GPU: a later capture differs: the window moves" || bad "GPU: the window does not move"
else
    bad "GPU: no capture of the window within 35 dB of a vindle-run frame"
    cat "$WORK/gpu/x.out" "$WORK/gpu/vindle.log" 2>/dev/null | tail -20
fi
finish
