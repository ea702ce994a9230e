#!/usr/bin/env bash
# Typing into an AS3 input field in the window: under a virtual X display,
# xdotool clicks into a script-made input field and types "a", "b", "x" and
# "c". The movie traces "textInput" for each (it cancels "x") and "change" with
# the field's text after each one it keeps: the same lines vindle-run traces
# for the same text typed through its events file.
#
# usage: as3_typing_xvfb_test.sh VINDLE TYPING_HX TYPING_EXPECTED LSAN_SUPPRESSIONS
set -u
VINDLE=$1 SOURCE=$2 EXPECTED=$3 SUPP=$4
HERE=$(cd "$(dirname "$0")" && pwd)
export LSAN_OPTIONS="suppressions=$SUPP${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export NO_AT_BRIDGE=1
unset SPDLOG_LEVEL VINDLE_LAUNCHER_GAME XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME NO_COLOR VINDLE_RENDERER
for tool in Xvfb xdotool import convert haxe; do
    command -v $tool >/dev/null || { echo "missing tool: $tool"; exit 1; }
done

WORK=$(mktemp -d /tmp/vindle-as3-typing-XXXXXX)
[ -n "${VINDLE_KEEP_WORK:-}" ] || trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/home/.config/vindle"
printf 'frame_interpolation = false\n' > "$WORK/home/.config/vindle/preferences.toml"
cp "$SOURCE" "$WORK/Typing.hx"
MOVIE="$WORK/typing.swf"
haxe -cp "$WORK" -main Typing -swf "$MOVIE" -swf-version 10 -swf-header 400:300:24:FFFFFF \
    -D native_trace -D dontWaitStage > "$WORK/haxe.out" 2>&1 || { echo "FAILED: the movie"; cat "$WORK/haxe.out"; exit 1; }

cat > "$WORK/snippet.sh" <<'SNIPPET'
. "$COMMON"
"$VINDLE" "$MOVIE" --width 400 --height 300 > "$OUT/vindle.log" 2>&1 &
pid=$!
w=$(window_of $pid) || { echo "no window"; signal_own -TERM $pid; exit 1; }
for i in $(seq 1 150); do
    grep -q "First movie frame presented" "$OUT/vindle.log" && break
    sleep 0.1
done
sleep 1
# The field is the only black in the window: its border, at stage (0, 0).
import -window "$w" "$OUT/start.png"
box=$(convert "$OUT/start.png" -alpha off -fill white +opaque black -fill black -opaque black -negate -trim \
      -format '%X %Y' info:)
read -r bx by <<< "$box"
echo "$bx $by" > "$OUT/field.txt"
xdotool mousemove --window "$w" $((bx + 50)) $((by + 15)); sleep 0.4
xdotool click 1; sleep 0.5
for key in a b x c; do xdotool type "$key"; sleep 0.4; done
sleep 0.5
import -window "$w" "$OUT/typed.png"
signal_own -TERM $pid
wait $pid
echo "exit $?" > "$OUT/exit.txt"
SNIPPET
COMMON="$HERE/xvfb_common.sh" HOME="$WORK/home" VINDLE="$VINDLE" MOVIE="$MOVIE" OUT="$WORK" SPDLOG_LEVEL=info \
    VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json SDL_AUDIODRIVER=dummy \
    timeout 150 "$HERE/xvfb_run_fresh.sh" -s "-screen 0 1024x768x24" bash "$WORK/snippet.sh" > "$WORK/x.out" 2>&1

. "$HERE/xvfb_common.sh"
if grep -q "exit 0" "$WORK/exit.txt" 2>/dev/null; then ok "quits on SIGTERM"; else bad "exit: $(cat "$WORK/exit.txt" 2>/dev/null)"; cat "$WORK/x.out"; tail -40 "$WORK/vindle.log"; fi
grep -o 'avm_trace.*' "$WORK/vindle.log" | sed 's/^avm_trace[^ ]* *//; s/^[^ ]*\] //; s/^Typing\.hx:[0-9]*: //' > "$WORK/window.txt"
if diff "$EXPECTED" "$WORK/window.txt" > "$WORK/diff.txt"; then
    ok "the window traces what vindle-run does for the typed text ($(wc -l < "$EXPECTED") lines)"
else
    bad "the window's traces differ (field at $(cat "$WORK/field.txt" 2>/dev/null)):"; cat "$WORK/diff.txt"
fi
finish
