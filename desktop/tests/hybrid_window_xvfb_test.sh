#!/usr/bin/env bash
# The window draws through the hybrid renderer by default: under a virtual X
# display with lavapipe, `vindle SAMPLE` logs that frames stay on the CPU on a
# software adapter (the hybrid renderer's own line), a capture of its window
# (below the 24-pixel menu bar) equals one of the frames `vindle-run --renderer
# hybrid` shows, two captures
# half a second apart differ, and after the window is made larger the movie is
# still drawn across it (no black or unshown parts). VINDLE_ROUTE=gpu logs that
# frames stay on the CPU all the same.
#
# usage: hybrid_window_xvfb_test.sh VINDLE VINDLE_RUN SAMPLE_SWF LSAN_SUPPRESSIONS
set -u
VINDLE=$1 RUN=$2 SAMPLE=$3 SUPP=$4
HERE=$(cd "$(dirname "$0")" && pwd)
export LSAN_OPTIONS="suppressions=$SUPP${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export NO_AT_BRIDGE=1
export VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json
unset VINDLE_LAUNCHER_GAME XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME NO_COLOR VINDLE_RENDERER VINDLE_ROUTE
for tool in Xvfb xdotool import compare convert; do
    command -v $tool >/dev/null || { echo "missing tool: $tool"; exit 1; }
done

WORK=$(mktemp -d /tmp/vindle-hybrid-window-XXXXXX)
trap '[ -n "${KEEP:-}" ] || rm -rf "$WORK"' EXIT
mkdir -p "$WORK/home/.config/vindle" "$WORK/frames" "$WORK/route"
printf 'frame_interpolation = false\n' > "$WORK/home/.config/vindle/preferences.toml"

(cd "$WORK/frames" && "$RUN" "$SAMPLE" --frames 48 --renderer hybrid --png h-%d.png >/dev/null 2>&1) \
    || { echo "FAILED: vindle-run --renderer hybrid"; exit 1; }

cat > "$WORK/snippet.sh" <<'SNIPPET'
. "$COMMON"
"$VINDLE" "$SAMPLE" --width 550 --height 400 > "$OUT/vindle.log" 2>&1 &
pid=$!
w=$(window_of $pid) || { echo "no window"; signal_own -TERM $pid; exit 1; }
sleep 2
import -window "$w" "$OUT/a.png"
sleep 0.5
import -window "$w" "$OUT/b.png"
if [ -n "${RESIZE:-}" ]; then
    xdotool windowsize "$w" 800 600
    sleep 2
    import -window "$w" "$OUT/c.png"
fi
signal_own -TERM $pid
wait $pid
echo "exit $?" > "$OUT/exit.txt"
SNIPPET
COMMON="$HERE/xvfb_common.sh" HOME="$WORK/home" VINDLE="$VINDLE" SAMPLE="$SAMPLE" OUT="$WORK" RESIZE=1 SPDLOG_LEVEL=vindle_hybrid=info \
    timeout 120 "$HERE/xvfb_run_fresh.sh" -s "-screen 0 1280x1024x24" bash "$WORK/snippet.sh" > "$WORK/x.out" 2>&1
COMMON="$HERE/xvfb_common.sh" HOME="$WORK/home" VINDLE="$VINDLE" SAMPLE="$SAMPLE" OUT="$WORK/route" VINDLE_ROUTE=gpu SPDLOG_LEVEL=vindle_hybrid=info \
    timeout 120 "$HERE/xvfb_run_fresh.sh" -s "-screen 0 1280x1024x24" bash "$WORK/snippet.sh" > "$WORK/route/x.out" 2>&1

. "$HERE/xvfb_common.sh"

grep -q "exit 0" "$WORK/exit.txt" 2>/dev/null && ok "quits on SIGTERM" || { bad "exit: $(cat "$WORK/exit.txt" 2>/dev/null)"; tail -40 "$WORK/vindle.log"; }
grep -q "Frames stay on the CPU on llvmpipe.*: a software adapter" "$WORK/vindle.log" \
    && ok "the hybrid renderer draws the window's frames" || bad "no hybrid renderer line: $(grep -c . "$WORK/vindle.log") log lines"
grep -q "VINDLE_ROUTE=gpu, but frames stay on the CPU: a software adapter" "$WORK/route/vindle.log" \
    && ok "VINDLE_ROUTE=gpu keeps frames on the CPU of a software adapter" || bad "no VINDLE_ROUTE=gpu line"

ae() { compare -metric AE "$1" "$2" null: 2>&1 | awk '{print $1}'; }
if [ -f "$WORK/a.png" ] && [ -f "$WORK/b.png" ]; then
    convert "$WORK/a.png" -alpha off -crop 550x400+0+24 +repage "$WORK/a-rgb.png"
    convert "$WORK/b.png" -alpha off -crop 550x400+0+24 +repage "$WORK/b-rgb.png"
    [ "$(ae "$WORK/a-rgb.png" "$WORK/b-rgb.png")" != "0" ] && ok "captures 0.5 s apart differ" || bad "the window does not move"
    best=
    for f in "$WORK"/frames/h-*.png; do
        convert "$f" -alpha off "$WORK/f-rgb.png"
        if [ "$(ae "$WORK/a-rgb.png" "$WORK/f-rgb.png")" = "0" ]; then best=$(basename "$f"); break; fi
    done
    [ -n "$best" ] && ok "the window's frame equals vindle-run's hybrid $best" || bad "no vindle-run hybrid frame equals the window's"
else
    bad "no capture"
    cat "$WORK/x.out" "$WORK/vindle.log" 2>/dev/null | tail -20
fi
if [ -f "$WORK/c.png" ]; then
    size=$(identify -format "%wx%h" "$WORK/c.png")
    [ "$size" = "800x600" ] && ok "the window was made 800x600" || bad "window size $size"
    # The movie's background covers as much of the larger window (below the bar) as of the first one:
    # no part is left unshown.
    share() {
        local bg
        convert "$1" -alpha off -crop +0+24 +repage "$1.movie.png"
        bg=$(convert "$1.movie.png" -format "%[pixel:p{2,2}]" info:)
        convert "$1.movie.png" -fuzz 2% -fill black +opaque "$bg" -fill white -opaque "$bg" -colorspace gray \
            -format "%[fx:mean]" info:
    }
    before=$(share "$WORK/a.png") after=$(share "$WORK/c.png")
    awk -v a="$before" -v b="$after" 'BEGIN { exit !(b > 0.6 && b - a < 0.05 && a - b < 0.05) }' \
        && ok "the background covers the larger window as before ($before, $after)" \
        || bad "background share $before before, $after after the resize"
    colours=$(convert "$WORK/c.png" -alpha off -format "%k" info:)
    [ "$colours" -gt 50 ] && ok "the movie is drawn after the resize ($colours colours)" || bad "$colours colours after the resize"
else
    bad "no capture after the resize"
fi
finish
