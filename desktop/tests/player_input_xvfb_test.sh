#!/usr/bin/env bash
# The window hands the pointer to the movie: under a virtual X display, xdotool
# moves onto the button of the button movie (where the window draws it), presses
# and lets go; the button
# shows its Over and Down looks in the window and its actions trace "over",
# "press", "release" in that order, as vindle-run's --input gives for the same
# moves; moving away traces "out". The stage is aligned top-left: the window is
# wider than the movie, and the frame is drawn from the window's corner.
#
# usage: player_input_xvfb_test.sh VINDLE VINDLE_RUN BUTTON_MOVIE_PY LSAN_SUPPRESSIONS
set -u
VINDLE=$1 RUN=$2 MAKE_MOVIE=$3 SUPP=$4
HERE=$(cd "$(dirname "$0")" && pwd)
export LSAN_OPTIONS="suppressions=$SUPP${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export NO_AT_BRIDGE=1
unset SPDLOG_LEVEL VINDLE_LAUNCHER_GAME XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME NO_COLOR VINDLE_RENDERER
for tool in Xvfb xdotool import convert python3; do
    command -v $tool >/dev/null || { echo "missing tool: $tool"; exit 1; }
done

WORK=$(mktemp -d /tmp/vindle-input-XXXXXX)
[ -n "${VINDLE_KEEP_WORK:-}" ] || trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/home/.config/vindle"
printf 'frame_interpolation = false\n' > "$WORK/home/.config/vindle/preferences.toml"
python3 "$MAKE_MOVIE" "$WORK/button.swf" || { echo "FAILED: button movie"; exit 1; }

# The reference: the same moves through --input (the button spans 50..150 pixels).
"$RUN" "$WORK/button.swf" --frames 8 --trace "$WORK/ref.txt" --input 2:100,100:move --input 3:100,100:down \
    --input 4:100,100:up --input 5:180,180:move > /dev/null || { echo "FAILED: vindle-run"; exit 1; }

cat > "$WORK/snippet.sh" <<'SNIPPET'
. "$COMMON"
"$VINDLE" "$MOVIE" --width 200 --height 200 --align top_left > "$OUT/vindle.log" 2>&1 &
pid=$!
w=$(window_of $pid) || { echo "no window"; signal_own -TERM $pid; exit 1; }
sleep 2
# The button's middle is where the window draws its red Up look; away is the
# window's bottom-right corner, clear of the button.
import -window "$w" "$OUT/start.png"
box=$(convert "$OUT/start.png" -alpha off -fill black +opaque red -fill white -opaque red -trim -format '%w %h %X %Y' info:)
read -r bw bh bx by <<< "$box"
cx=$((bx + bw / 2)) cy=$((by + bh / 2))
eval "$(xdotool getwindowgeometry --shell "$w")"
echo "$cx $cy $box" > "$OUT/center.txt"
xdotool mousemove --window "$w" $cx $cy; sleep 0.7
import -window "$w" "$OUT/over.png"
xdotool mousedown 1; sleep 0.7
import -window "$w" "$OUT/down.png"
xdotool mouseup 1; sleep 0.7
import -window "$w" "$OUT/up.png"
xdotool mousemove --window "$w" $((WIDTH - 3)) $((HEIGHT - 3)); sleep 0.7
import -window "$w" "$OUT/away.png"
signal_own -TERM $pid
wait $pid
echo "exit $?" > "$OUT/exit.txt"
SNIPPET
COMMON="$HERE/xvfb_common.sh" HOME="$WORK/home" VINDLE="$VINDLE" MOVIE="$WORK/button.swf" OUT="$WORK" SPDLOG_LEVEL=info \
    timeout 120 "$HERE/xvfb_run_fresh.sh" -s "-screen 0 1280x1024x24" bash "$WORK/snippet.sh" > "$WORK/x.out" 2>&1

. "$HERE/xvfb_common.sh"

if grep -q "exit 0" "$WORK/exit.txt" 2>/dev/null; then ok "quits on SIGTERM"; else bad "exit: $(cat "$WORK/exit.txt" 2>/dev/null)"; cat "$WORK/x.out"; tail -40 "$WORK/vindle.log"; fi

# The colour at the window's middle in a capture, as "r,g,b".
read -r CX CY _ < "$WORK/center.txt" 2>/dev/null || { CX=0 CY=0; }
at() { convert "$1" -alpha off -format "%[fx:int(255*p{$CX,$CY}.r)],%[fx:int(255*p{$CX,$CY}.g)],%[fx:int(255*p{$CX,$CY}.b)]" info: 2>/dev/null; }
for case in "over 0,255,0" "down 0,0,255" "up 0,255,0" "away 255,0,0"; do
    set -- $case
    got=$(at "$WORK/$1.png")
    [ "$got" = "$2" ] && ok "$1: the button shows $2" || bad "$1: the button shows '$got', expected $2"
done

# The button's traces, in order, as the window logged them.
grep -o 'avm_trace.*' "$WORK/vindle.log" | awk '{print $NF}' > "$WORK/window.txt"
ref=$(tr '\n' ' ' < "$WORK/ref.txt")
got=$(tr '\n' ' ' < "$WORK/window.txt")
[ "$ref" = "over press release out " ] && ok "vindle-run traces: $ref" || bad "vindle-run traces: '$ref'"
[ "$got" = "$ref" ] && ok "the window traces as vindle-run does" || { bad "the window traces '$got'"; tail -20 "$WORK/vindle.log"; }

finish
