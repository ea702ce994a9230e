#!/usr/bin/env bash
# What the GUI takes never reaches the movie: under a virtual X display, a right
# click beside the button movie's button opens the context menu over the
# button; a left click on one of its items (Quality: High, which changes
# nothing) runs the item and closes the menu, and the button under it neither
# sees the pointer nor traces "press" or "release". Moving the pointer a little
# and clicking again then reaches the button: the traces are "over", "press",
# "release" and nothing else.
#
# usage: gui_consumes_clicks_xvfb_test.sh VINDLE BUTTON_MOVIE_PY LSAN_SUPPRESSIONS
set -u
VINDLE=$1 MAKE_MOVIE=$2 SUPP=$3
HERE=$(cd "$(dirname "$0")" && pwd)
export LSAN_OPTIONS="suppressions=$SUPP${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export NO_AT_BRIDGE=1
unset SPDLOG_LEVEL VINDLE_LAUNCHER_GAME XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME NO_COLOR VINDLE_RENDERER
for tool in Xvfb xdotool import convert python3; do
    command -v $tool >/dev/null || { echo "missing tool: $tool"; exit 1; }
done

WORK=$(mktemp -d /tmp/vindle-consumed-XXXXXX)
[ -n "${VINDLE_KEEP_WORK:-}" ] || trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/home/.config/vindle"
printf 'language = "en-US"\nframe_interpolation = false\n' > "$WORK/home/.config/vindle/preferences.toml"
python3 "$MAKE_MOVIE" "$WORK/button.swf" || { echo "FAILED: button movie"; exit 1; }

cat > "$WORK/snippet.sh" <<'SNIPPET'
. "$COMMON"
"$VINDLE" "$MOVIE" --width 200 --height 200 --align top_left > "$OUT/vindle.log" 2>&1 &
pid=$!
w=$(window_of $pid) || { echo "no window"; signal_own -TERM $pid; exit 1; }
sleep 2
# The button spans 50..150 pixels of the movie, which starts under the 24-pixel
# menu bar; the menu opens at the pointer, left of and above it, and reaches
# down over the button.
xdotool mousemove --window "$w" 20 44; sleep 0.5
xdotool click 3; sleep 1.5
import -window "$w" "$OUT/menu.png"
date -u +%Y-%m-%dT%H:%M:%S.%6NZ > "$OUT/opened.at"
xdotool mousemove --window "$w" 94 168; sleep 0.5
xdotool click 1; sleep 1.5
import -window "$w" "$OUT/chosen.png"
date -u +%Y-%m-%dT%H:%M:%S.%6NZ > "$OUT/chosen.at"
xdotool mousemove --window "$w" 96 164; sleep 0.7
xdotool click 1; sleep 1
import -window "$w" "$OUT/pressed.png"
signal_own -TERM $pid
wait $pid
echo "exit $?" > "$OUT/exit.txt"
SNIPPET
COMMON="$HERE/xvfb_common.sh" HOME="$WORK/home" VINDLE="$VINDLE" MOVIE="$WORK/button.swf" OUT="$WORK" SPDLOG_LEVEL=info \
    VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json SDL_AUDIODRIVER=dummy \
    timeout 120 "$HERE/xvfb_run_fresh.sh" -s "-screen 0 1280x1024x24" bash "$WORK/snippet.sh" > "$WORK/x.out" 2>&1

. "$HERE/xvfb_common.sh"

if grep -q "exit 0" "$WORK/exit.txt" 2>/dev/null; then ok "quits on SIGTERM"; else bad "exit: $(cat "$WORK/exit.txt" 2>/dev/null)"; cat "$WORK/x.out"; tail -40 "$WORK/vindle.log"; fi

# The menu's light grey panel over the button's place, and gone once an item was chosen.
panel() { convert "$1" -alpha off -crop 60x60+70+114 +repage -fill black +opaque '#F0F0F0' -fill white -opaque '#F0F0F0' -format '%[fx:int(mean*w*h)]' info: 2>/dev/null || echo 0; }
[ "$(panel "$WORK/menu.png")" -gt 1000 ] && ok "the menu covers the button" || bad "no menu over the button ($(panel "$WORK/menu.png"))"
[ "$(panel "$WORK/chosen.png")" -lt 100 ] && ok "choosing an item closed the menu" || bad "the menu stayed ($(panel "$WORK/chosen.png"))"

# The button's traces, in order, between two instants (the log's lines start
# with their UTC time, which compares as text).
traces() { awk -v from="$1" -v to="$2" '/avm_trace/ && $1 >= from && $1 < to {print $NF}' "$WORK/vindle.log" | tr '\n' ' '; }
opened=$(cat "$WORK/opened.at" 2>/dev/null) chosen=$(cat "$WORK/chosen.at" 2>/dev/null)
before=$(traces "" "$opened")
during=$(traces "$opened" "$chosen")
after=$(traces "$chosen" "9999")
[ -z "$before" ] && ok "nothing traced before the menu" || bad "traced before the menu: '$before'"
[ -z "$during" ] && ok "the click on the menu item reached no button" || bad "the movie saw the GUI's click: '$during'"
[ "$after" = "over press release " ] && ok "the next click reaches the button: $after" || { bad "after the menu: '$after'"; tail -30 "$WORK/vindle.log"; }

finish
