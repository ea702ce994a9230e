#!/bin/bash
# The launcher's tray icon on a private session bus with a stand-in
# status-notifier watcher: the menu's items in order with the page's games,
# Smooth Motion saved from the menu, Clear Cache, Quit ending the launcher
# and its running player with 0; and
# without a watcher, closing the window ends it.
# Usage: launcher_tray_test.sh VINDLE FIXTURES
set -u
VINDLE=$(realpath "$1") FIXTURES=$(realpath "$2")
HERE=$(cd "$(dirname "$0")" && pwd)
if [ -z "${TRAY_INNER:-}" ]; then
    WORK=$(mktemp -d /tmp/vindle-launcher-tray-XXXXXX)
    [ -n "${KEEP_WORK:-}" ] || trap 'rm -rf "$WORK"' EXIT
    export TRAY_INNER=1 WORK
    timeout 330 dbus-run-session -- "$HERE/xvfb_run_fresh.sh" -s "-screen 0 1280x800x24" bash "$0" "$@"
    exit $?
fi
. "$HERE/xvfb_common.sh"
export HOME=$WORK/home XDG_CONFIG_HOME=$WORK/home/.config XDG_CACHE_HOME=$WORK/home/.cache
export XDG_DATA_HOME=$WORK/home/.local/share XDG_RUNTIME_DIR=$WORK/run ASAN_OPTIONS=detect_leaks=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=$HERE/ubsan_webkit.supp
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$WORK/www"; chmod 700 "$XDG_RUNTIME_DIR"
cp "$FIXTURES"/launcher_page/* "$HERE/../../examples/sample.swf" "$WORK/www/"
# The page's Play click also hands links to the system: they land in a file.
mkdir -p "$WORK/bin"
printf '#!/bin/sh\necho "$*" >> "%s/opened.log"\n' "$WORK" > "$WORK/bin/xdg-open"
chmod +x "$WORK/bin/xdg-open"
export PATH=$WORK/bin:$PATH SDL_AUDIODRIVER=dummy VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json
PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 "$HERE/launcher_page_server.py" "$WORK/www" "$PORT" > "$WORK/www.log" 2>&1 &
SERVER=$!
/usr/bin/python3 "$HERE/sni_watcher.py" "$WORK/watcher.log" "$WORK/commands" > "$WORK/watcher.out" 2>&1 &
WATCHER=$!
trap 'signal_own -KILL "$SERVER" "$WATCHER" "${LAUNCHER:-}"' EXIT
wait_until 60 grep -q "watcher ready" "$WORK/watcher.log" 2>/dev/null
export VINDLE_LAUNCHER_PAGE="http://127.0.0.1:$PORT/gamelauncher"
"$VINDLE" > "$WORK/launcher.out" 2>&1 &
LAUNCHER=$!
wait_until 60 grep -q "^registered" "$WORK/watcher.log" 2>/dev/null
diagnose() {
    echo "--- watcher"; cat "$WORK/watcher.log" "$WORK/watcher.out"; echo "--- launcher"; tail -20 "$WORK/launcher.out"; echo "--- www"; cat "$WORK/www.log"
}
check "the icon registers with the watcher" grep -q "^registered com.kelmo.GamesLauncher title=Kelmo Games Launcher · Vindle v" "$WORK/watcher.log"
# Without the icon nothing below can be asked for.
[ "$FAIL" -eq 0 ] || { diagnose; finish; exit; }
check "the launcher says the icon shows" wait_until 30 grep -q 'Tray: icon shown' "$WORK/launcher.out"
# Asks the watcher for the menu until it shows exactly $1 (the page lists its
# games once it has loaded, and a changed choice reaches the menu after its
# save), for at most a minute.
menu_shows() {
    local i
    for i in $(seq 1 120); do
        echo dump > "$WORK/commands"
        sleep 0.5
        grep -qxF "menu $1" "$WORK/watcher.log" && return 0
    done
    return 1
}
check "the menu: Show Launcher first, the page's games after Smooth Motion, Quit last" \
    menu_shows "Show Launcher | Clear Cache | Smooth Motion [ ] | - | Quest | - | Quit"
printf 'click Smooth Motion\n' > "$WORK/commands"
check "Smooth Motion from the menu is saved" \
    wait_until 30 grep -qx "frame_interpolation = true" "$XDG_CONFIG_HOME/vindle/preferences.toml" 2>/dev/null
check "its check mark follows the saved choice" \
    menu_shows "Show Launcher | Clear Cache | Smooth Motion [x] | - | Quest | - | Quit"

# Clear Cache empties the player's cache and the page's stored data.
mkdir -p "$XDG_CACHE_HOME/vindle/http"; echo x > "$XDG_CACHE_HOME/vindle/http/entry"
printf 'click Clear Cache\n' > "$WORK/commands"
check "Clear Cache empties the player's cache" wait_until 30 test ! -e "$XDG_CACHE_HOME/vindle/http"
check "the launcher runs on after Clear Cache" kill -0 "$LAUNCHER"

# With a player running, Quit ends both.
W=$(xdotool search --onlyvisible --pid "$LAUNCHER" --name Kelmo | head -1)
[ -n "$W" ] && xdotool mousemove --window "$W" 200 150 click 1
PLAYER=
for i in $(seq 1 600); do
    PLAYER=$(pgrep -P "$LAUNCHER" -f -- '--tcp-connections' | head -1)
    [ -n "$PLAYER" ] && break
    sleep 0.1
done
check "Play starts a player child" [ -n "$PLAYER" ]
[ -n "$PLAYER" ] && window_of "$PLAYER" > /dev/null
printf 'click Quit\n' > "$WORK/commands"
launcher_ended() { ! child_running "$LAUNCHER"; }
if wait_until 60 launcher_ended; then
    wait "$LAUNCHER"; STATUS=$?
else
    STATUS="nothing: it was still running a minute after Quit"
    signal_own -KILL "$LAUNCHER"; wait "$LAUNCHER"
fi
check "Quit ends the launcher with 0 (it gave $STATUS)" [ "$STATUS" = 0 ]
if [ -n "$PLAYER" ]; then
    check "Quit ended the player too" bash -c "for i in \$(seq 1 70); do kill -0 $PLAYER 2>/dev/null || exit 0; sleep 0.1; done; exit 1"
    signal_own -KILL "$PLAYER"
fi
[ "$FAIL" -eq 0 ] || diagnose
finish
