#!/bin/bash
# The launcher under a virtual X display, on fixture pages served from
# 127.0.0.1: the page gets its API, a click on Play starts a player child with
# the game's title, every road out of the page goes where it should (outside
# through a stub xdg-open, refused, or followed), a page of another origin gets
# nothing, and a second launcher hands over and exits 0.
# Usage: launcher_xvfb_test.sh VINDLE SAMPLE_SWF FIXTURES LSAN_SUPP
set -u
VINDLE=$(realpath "$1") SAMPLE=$(realpath "$2") FIXTURES=$(realpath "$3") SUPP=$(realpath "$4")
HERE=$(cd "$(dirname "$0")" && pwd)

if [ -z "${LAUNCHER_INNER:-}" ]; then
    WORK=$(mktemp -d /tmp/vindle-launcher-xvfb-XXXXXX)
    trap 'rm -rf "$WORK"' EXIT
    export LAUNCHER_INNER=1 WORK
    timeout 240 "$HERE/xvfb_run_fresh.sh" -s "-screen 0 1280x800x24" bash "$0" "$@"
    exit $?
fi

. "$HERE/xvfb_common.sh"
export HOME=$WORK/home XDG_CONFIG_HOME=$WORK/home/.config XDG_CACHE_HOME=$WORK/home/.cache
export XDG_DATA_HOME=$WORK/home/.local/share XDG_RUNTIME_DIR=$WORK/run
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$WORK/www" "$WORK/bin"
chmod 700 "$XDG_RUNTIME_DIR"
cp "$FIXTURES"/launcher_page/* "$SAMPLE" "$WORK/www/"
# Links handed to the system land in a file.
cat > "$WORK/bin/xdg-open" <<STUB
#!/bin/sh
printf '%s\n' "\$*" >> "$WORK/opened.log"
STUB
chmod +x "$WORK/bin/xdg-open"
export PATH=$WORK/bin:$PATH
export SDL_AUDIODRIVER=dummy VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json
export ASAN_OPTIONS=detect_leaks=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=$HERE/ubsan_webkit.supp LSAN_OPTIONS=suppressions=$SUPP
touch "$WORK/opened.log"

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
A=$(free_port) B=$(free_port)
python3 "$HERE/launcher_page_server.py" "$WORK/www" "$A" > "$WORK/a.log" 2>&1 &
SERVER_A=$!
python3 "$HERE/launcher_page_server.py" "$WORK/www" "$B" > "$WORK/b.log" 2>&1 &
SERVER_B=$!
for i in $(seq 1 50); do
    curl -fs "http://127.0.0.1:$A/other.html" > /dev/null && curl -fs "http://127.0.0.1:$B/other.html" > /dev/null && break
    sleep 0.1
done

export VINDLE_LAUNCHER_PAGE="http://127.0.0.1:$A/gamelauncher?other=$B"
"$VINDLE" > "$WORK/launcher.out" 2>&1 &
LAUNCHER=$!
cleanup() {
    signal_own -KILL $(pgrep -P "$LAUNCHER" -f -- '--tcp-connections' 2>/dev/null)
    signal_own -KILL "$LAUNCHER" "$SERVER_A" "$SERVER_B"
    wait 2>/dev/null
}
trap cleanup EXIT

W=$(window_of "$LAUNCHER") || { bad "the launcher's window shows"; cat "$WORK/launcher.out"; finish; exit 1; }
ok "the launcher's window shows"
for i in $(seq 1 100); do grep -q 'GET /gamelauncher' "$WORK/a.log" && break; sleep 0.1; done
sleep 3
check "its title names the launcher and version" bash -c "xdotool search --pid $LAUNCHER --name Kelmo getwindowname %@ | grep -qE '^Kelmo Games Launcher · Vindle v[0-9]+[.][0-9]+[.][0-9]+$'"
import -window root "$WORK/page.png" 2>/dev/null && cp "$WORK/page.png" "${LAUNCHER_SHOTS:-$WORK}/launcher_page.png" 2>/dev/null

# A second launcher hands over to the first and exits 0.
( cd "$WORK" && timeout 10 "$VINDLE" > "$WORK/second.out" 2>&1 ); SECOND=$?
check "a second launcher exits 0 (it gave $SECOND)" [ "$SECOND" -eq 0 ]
check "the second launcher made no window of its own" [ "$(xdotool search --name 'Kelmo Games Launcher' | wc -l)" -eq 1 ]

W=$(xdotool search --pid "$LAUNCHER" --name Kelmo | head -1)
xdotool mousemove --window "$W" 200 150 click 1
PLAYER=
for i in $(seq 1 600); do
    PLAYER=$(pgrep -P "$LAUNCHER" -f -- '--tcp-connections' | head -1)
    [ -n "$PLAYER" ] && break
    sleep 0.1
done
if [ -n "$PLAYER" ]; then
    ok "Play starts a player child"
    tr '\0' '\n' < "/proc/$PLAYER/cmdline" > "$WORK/player.cmdline"
    tr '\0' '\n' < "/proc/$PLAYER/environ" > "$WORK/player.environ"
    check "the player gets the game's movie" grep -qx "http://127.0.0.1:$A/sample.swf" "$WORK/player.cmdline"
    check "the player gets the game's name as its title" grep -qx -- "--title=Quest" "$WORK/player.cmdline"
    check "the player runs without its GUI" grep -qx -- "--no-gui" "$WORK/player.cmdline"
    check "the player knows its game's key" grep -qx "VINDLE_LAUNCHER_GAME=quest" "$WORK/player.environ"
    check "the player has a starting file" grep -q "^VINDLE_LAUNCHER_STARTING=$XDG_RUNTIME_DIR/vindle-launcher/starting/" "$WORK/player.environ"
    PW=$(window_of "$PLAYER") && ok "the player's window opens" || bad "the player's window opens"
    sleep 2
    import -window root "$WORK/player.png" 2>/dev/null && cp "$WORK/player.png" "${LAUNCHER_SHOTS:-$WORK}/launcher_player.png" 2>/dev/null
    STARTING=$(sed -n 's/^VINDLE_LAUNCHER_STARTING=//p' "$WORK/player.environ")
    check "the shown player removed its starting file" bash -c "for i in \$(seq 1 100); do [ ! -e '$STARTING' ] && exit 0; sleep 0.1; done; exit 1"
else
    bad "Play starts a player child"
fi

for i in $(seq 1 100); do grep -q 'GET /other.html' "$WORK/b.log" && break; sleep 0.1; done
sleep 1.5
check "openExternalURL opens outside" grep -qx "https://example.com/opened" "$WORK/opened.log"
check "a new window opens outside" grep -qx "https://example.com/new-window" "$WORK/opened.log"
check "a mail link opens outside without its attachment field" grep -qx "mailto:someone@example.com?subject=Hi&body=x" "$WORK/opened.log"
check "a movie link is refused and opens nothing" bash -c "! grep -q refused.swf '$WORK/opened.log' '$WORK/a.log'"
check "a data: page is followed (it led to the other origin)" grep -q "GET /other.html" "$WORK/b.log"
check "the other origin's messages are dropped" bash -c "! grep -q evil '$WORK/opened.log'"
check "the Smooth Motion box saved the choice, and the other origin could not undo it" \
    grep -qx "frame_interpolation = true" "$XDG_CONFIG_HOME/vindle/preferences.toml"
check "the launcher log file is owner-only" [ "$(stat -c %a "$XDG_CACHE_HOME/vindle/log/launcher.log")" = 600 ]
check "the socket is owner-only" [ "$(stat -c %a "$XDG_RUNTIME_DIR/vindle-launcher/launcher.sock")" = 600 ]

if [ "$FAIL" -ne 0 ]; then
    echo "--- launcher output"; tail -30 "$WORK/launcher.out"
    echo "--- second launcher"; tail -5 "$WORK/second.out"
    echo "--- opened"; cat "$WORK/opened.log"
    echo "--- a.log"; cat "$WORK/a.log"; echo "--- b.log"; cat "$WORK/b.log"
fi
finish
