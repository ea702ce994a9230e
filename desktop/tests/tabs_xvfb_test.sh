#!/usr/bin/env bash
# Movie tabs in the window, under a virtual X display: a movie with one
# companion not beside it plays in tabs ("Game" and the companion's name)
# above the movie, in a bar under the menu bar. The main movie's red stage shows first; a click on the
# "Blue" tab shows the companion's blue stage in its place, and a click on
# "Game" the red one again. Both movies share one LocalConnection bus: what the
# main movie sends, the companion hears. SIGTERM ends the program with 0.
#
# usage: tabs_xvfb_test.sh VINDLE JS2AVM1 LSAN_SUPPRESSIONS
set -u
VINDLE=$1 JS2AVM1=$2 SUPP=$3
HERE=$(cd "$(dirname "$0")" && pwd)
export LSAN_OPTIONS="suppressions=$SUPP${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export NO_AT_BRIDGE=1 SDL_AUDIODRIVER=dummy
unset SPDLOG_LEVEL VINDLE_LAUNCHER_GAME XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME NO_COLOR VINDLE_RENDERER
for tool in Xvfb xdotool import convert python3; do
    command -v $tool >/dev/null || { echo "missing tool: $tool"; exit 1; }
done
WORK=$(mktemp -d /tmp/vindle-tabs-XXXXXX)
[ -n "${VINDLE_KEEP_WORK:-}" ] || trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/home/.config/vindle"
printf 'language = "en-US"\nframe_interpolation = false\n' > "$WORK/home/.config/vindle/preferences.toml"
cat > "$WORK/red.js" <<'JS'
_root.beginFill(0xCC0000);
_root.moveTo(0, 0); _root.lineTo(550, 0); _root.lineTo(550, 400); _root.lineTo(0, 400);
_root.endFill();
var lc = new LocalConnection();
this.onEnterFrame = function() { lc.send("_tabs", "hello", "from red"); };
JS
cat > "$WORK/blue.js" <<'JS'
_root.beginFill(0x0000CC);
_root.moveTo(0, 0); _root.lineTo(550, 0); _root.lineTo(550, 400); _root.lineTo(0, 400);
_root.endFill();
var lc = new LocalConnection();
lc.hello = function(s) { trace("heard " + s); };
lc.connect("_tabs");
JS
for m in red blue; do
    python3 "$JS2AVM1" "$WORK/$m.js" --swf 8 -o "$WORK/$m.swf" || { echo "FAILED: compiling $m"; exit 1; }
done

# The colour at the middle of the movie area, below the menu bar and the tab bar,
# read by the snippet (which waits for each picture) and by the checks.
cat > "$WORK/colours.sh" <<'COLOURS'
centre() { convert "$1" -alpha off -gravity center -crop 20x20+0+24 +repage -scale 1x1! -format '%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]' info: 2>/dev/null; }
is_red() { case "$(centre "$1")" in 20[0-9],0,0) return 0;; *) return 1;; esac; }
is_blue() { case "$(centre "$1")" in 0,0,20[0-9]) return 0;; *) return 1;; esac; }
# The tab bar: its rows are not the movie's colour.
bar() { convert "$1" -alpha off -crop 200x20+0+26 +repage -scale 1x1! -format '%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]' info: 2>/dev/null; }
# The main movie under the tab bar (whose tabs are then there to click).
game_under_tabs() { is_red "$1" && [ "$(bar "$1")" != "$(centre "$1")" ]; }
COLOURS

cat > "$WORK/snippet.sh" <<'SNIPPET'
. "$COMMON"
. "$WORK/colours.sh"
"$VINDLE" "$WORK/red.swf" --companion "$WORK/blue.swf" --companion-name Blue > "$WORK/vindle.log" 2>&1 &
pid=$!
w=$(window_of $pid) || { echo "no window"; signal_own -TERM $pid; exit 1; }
# Each picture is awaited (a loaded machine may take a while); the checks read
# the last capture when it never came.
capture_until "$w" "$WORK/game.png" 30 game_under_tabs
xdotool getwindowgeometry "$w" > "$WORK/geometry.txt"
# The tabs lie left to right in the bar at the top: "Game", then "Blue".
xdotool mousemove --window "$w" "$BLUE_X" 36; sleep 0.5
xdotool click 1
capture_until "$w" "$WORK/blue.png" 20 is_blue
xdotool mousemove --window "$w" "$GAME_X" 36; sleep 0.5
xdotool click 1
capture_until "$w" "$WORK/back.png" 20 is_red
wait_until 20 grep -q "heard from red" "$WORK/vindle.log"
signal_own -TERM $pid
wait $pid
echo "exit $?" > "$WORK/exit.txt"
SNIPPET
COMMON="$HERE/xvfb_common.sh" WORK="$WORK" VINDLE="$VINDLE" HOME="$WORK/home" SPDLOG_LEVEL=info GAME_X=${GAME_X:-20} BLUE_X=${BLUE_X:-62} \
    VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json \
    timeout 120 "$HERE/xvfb_run_fresh.sh" -s "-screen 0 1280x1024x24" bash "$WORK/snippet.sh" > "$WORK/x.out" 2>&1

. "$HERE/xvfb_common.sh"

if grep -q "exit 0" "$WORK/exit.txt" 2>/dev/null; then ok "quits on SIGTERM"; else bad "exit: $(cat "$WORK/exit.txt" 2>/dev/null)"; cat "$WORK/x.out"; tail -40 "$WORK/vindle.log"; fi

. "$WORK/colours.sh"
is_red "$WORK/game.png" && ok "the main movie shows first" || bad "first picture: $(centre "$WORK/game.png")"
[ "$(bar "$WORK/game.png")" != "$(centre "$WORK/game.png")" ] && ok "a tab bar above the movie ($(bar "$WORK/game.png"))" || bad "no tab bar"
is_blue "$WORK/blue.png" && ok "the Blue tab shows the companion" || bad "after the Blue tab: $(centre "$WORK/blue.png")"
is_red "$WORK/back.png" && ok "the Game tab shows the main movie again" || bad "after the Game tab: $(centre "$WORK/back.png")"
n=$(grep -c "heard from red" "$WORK/vindle.log")
[ "$n" -ge 1 ] && ok "the companion heard the main movie's LocalConnection ($n)" || bad "no message reached the companion"

finish
