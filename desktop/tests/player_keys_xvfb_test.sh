#!/usr/bin/env bash
# The window hands keys and the mouse to the movie as vindle-run's --input does:
# under a virtual X display, xdotool moves, clicks and types over a movie whose
# Key and Mouse listeners trace what they hear; the window's traces equal those
# of vindle-run playing the same movie with the equivalent events file. Runs
# of "mouseMove" count as one on both sides: the window hands a moving pointer
# over once per display refresh, so how many moves one xdotool motion makes is
# the host's. Then a right click opens the context menu and Escape closes it:
# the movie hears no key of that (the GUI consumed it), and the next key again.
#
# usage: player_keys_xvfb_test.sh VINDLE VINDLE_RUN JS2AVM1 LISTENERS_JS LSAN_SUPPRESSIONS
set -u
VINDLE=$1 RUN=$2 JS2AVM1=$3 LISTENERS=$4 SUPP=$5
HERE=$(cd "$(dirname "$0")" && pwd)
export LSAN_OPTIONS="suppressions=$SUPP${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export NO_AT_BRIDGE=1
unset SPDLOG_LEVEL VINDLE_LAUNCHER_GAME XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME NO_COLOR VINDLE_RENDERER
for tool in Xvfb xdotool python3 import convert; do
    command -v $tool >/dev/null || { echo "missing tool: $tool"; exit 1; }
done

WORK=$(mktemp -d /tmp/vindle-keys-XXXXXX)
[ -n "${VINDLE_KEEP_WORK:-}" ] || trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/home/.config/vindle"
printf 'frame_interpolation = false\n' > "$WORK/home/.config/vindle/preferences.toml"
python3 "$JS2AVM1" "$LISTENERS" --swf 6 -o "$WORK/listeners.swf" || { echo "FAILED: js2avm1"; exit 1; }

# The reference: the events xdotool sends below, one frame apart.
cat > "$WORK/events.txt" <<'EVENTS'
2 move 100 100
3 down 100 100
4 up 100 100
5 keydown a
5 text a
5 keyup a
6 keydown b
6 text b
6 keyup b
7 keydown space
7 keyup space
8 keydown key1
8 text 1
8 keyup key1
EVENTS
"$RUN" "$WORK/listeners.swf" --frames 10 --trace "$WORK/ref.txt" --input "$WORK/events.txt" > /dev/null ||
    { echo "FAILED: vindle-run"; exit 1; }

cat > "$WORK/snippet.sh" <<'SNIPPET'
. "$COMMON"
"$VINDLE" "$MOVIE" --width 200 --height 200 > "$OUT/vindle.log" 2>&1 &
pid=$!
w=$(window_of $pid) || { echo "no window"; signal_own -TERM $pid; exit 1; }
sleep 2
xdotool windowfocus "$w" 2>/dev/null; sleep 0.5
xdotool mousemove --window "$w" 100 100; sleep 0.7
xdotool mousedown 1; sleep 0.5
xdotool mouseup 1; sleep 0.5
for k in a b space 1; do
    xdotool key --clearmodifiers $k; sleep 0.5
done
# The GUI's keys: Escape closes the context menu opened by a right click, and
# the movie hears neither its press nor its release; the next key is the movie's.
sleep 0.5
date -u +%Y-%m-%dT%H:%M:%S.%6NZ > "$OUT/menu.at"
xdotool click 3; sleep 1.5
import -window "$w" "$OUT/menu.png"
xdotool key --clearmodifiers Escape; sleep 1
import -window "$w" "$OUT/closed.png"
date -u +%Y-%m-%dT%H:%M:%S.%6NZ > "$OUT/escaped.at"
xdotool key --clearmodifiers c; sleep 0.7
signal_own -TERM $pid
wait $pid
echo "exit $?" > "$OUT/exit.txt"
SNIPPET
COMMON="$HERE/xvfb_common.sh" HOME="$WORK/home" VINDLE="$VINDLE" MOVIE="$WORK/listeners.swf" OUT="$WORK" SPDLOG_LEVEL=info \
    timeout 120 "$HERE/xvfb_run_fresh.sh" -s "-screen 0 1280x1024x24" bash "$WORK/snippet.sh" > "$WORK/x.out" 2>&1

. "$HERE/xvfb_common.sh"

if grep -q "exit 0" "$WORK/exit.txt" 2>/dev/null; then ok "quits on SIGTERM"; else bad "exit: $(cat "$WORK/exit.txt" 2>/dev/null)"; cat "$WORK/x.out"; tail -40 "$WORK/vindle.log"; fi

# The traces in order, runs of mouseMove as one.
squeeze() { awk '$0 != "mouseMove" || last != "mouseMove" { print } { last = $0 }' | tr '\n' '|'; }
# The traces between two instants (log lines start with their UTC time).
traces() { awk -v from="$1" -v to="$2" '/avm_trace/ && $1 >= from && $1 < to' "$WORK/vindle.log" |
    grep -o 'avm_trace.*' | sed 's/^avm_trace[^ ]* *//; s/^[^ ]*\] //'; }
menu_at=$(cat "$WORK/menu.at" 2>/dev/null) escaped_at=$(cat "$WORK/escaped.at" 2>/dev/null)
traces "" "$menu_at" > "$WORK/window.txt"
ref=$(squeeze < "$WORK/ref.txt")
got=$(squeeze < "$WORK/window.txt")
expected="ready|mouseMove|mouseDown|mouseUp|keyDown 65 97|keyUp 65|keyDown 66 98|keyUp 66|keyDown 32 32|keyUp 32|keyDown 49 49|keyUp 49|"
[ "$ref" = "$expected" ] && ok "vindle-run traces: $ref" || bad "vindle-run traces: '$ref'"
[ "$got" = "$ref" ] && ok "the window traces as vindle-run does" || { bad "the window traces '$got'"; tail -20 "$WORK/vindle.log"; }

# The menu's light grey panel shows after the right click and goes with Escape.
panel() { convert "$1" -alpha off -fill black +opaque '#F0F0F0' -fill white -opaque '#F0F0F0' -format '%[fx:int(mean*w*h)]' info: 2>/dev/null || echo 0; }
[ "$(panel "$WORK/menu.png")" -gt 1000 ] && ok "a right click opened the menu" || bad "no menu ($(panel "$WORK/menu.png"))"
[ "$(panel "$WORK/closed.png")" -lt 100 ] && ok "Escape closed the menu" || bad "the menu stayed ($(panel "$WORK/closed.png"))"
during=$(traces "$menu_at" "$escaped_at" | grep '^key' | tr '\n' '|')
after=$(traces "$escaped_at" "9999" | grep '^key' | tr '\n' '|')
[ -z "$during" ] && ok "the GUI's Escape never reached the movie" || bad "the movie heard the GUI's keys: '$during'"
[ "$after" = "keyDown 67 99|keyUp 67|" ] && ok "the next key reaches the movie: $after" || bad "after the menu: '$after'"

finish
