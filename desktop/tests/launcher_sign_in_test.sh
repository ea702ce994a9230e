#!/bin/bash
# The sign-in window under a small virtual display: a game behind a stand-in
# access gateway on localhost opens "Sign in to localhost" (fitted on the
# screen, with the launcher's icon), its new window and mail link go nowhere,
# and once the gateway sends the user home the window closes and the player
# starts with the gateway's cookie in its environment only.
# Usage: launcher_sign_in_test.sh VINDLE SAMPLE_SWF FIXTURES LSAN_SUPP
set -u
VINDLE=$(realpath "$1") SAMPLE=$(realpath "$2") FIXTURES=$(realpath "$3") SUPP=$(realpath "$4")
HERE=$(cd "$(dirname "$0")" && pwd)

if [ -z "${LAUNCHER_INNER:-}" ]; then
    WORK=$(mktemp -d /tmp/vindle-launcher-sign-in-XXXXXX)
    trap 'rm -rf "$WORK"' EXIT
    export LAUNCHER_INNER=1 WORK
    timeout 200 "$HERE/xvfb_run_fresh.sh" -s "-screen 0 640x480x24" bash "$0" "$@"
    exit $?
fi

. "$HERE/xvfb_common.sh"
export HOME=$WORK/home XDG_CONFIG_HOME=$WORK/home/.config XDG_CACHE_HOME=$WORK/home/.cache
export XDG_DATA_HOME=$WORK/home/.local/share XDG_RUNTIME_DIR=$WORK/run
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$WORK/www" "$WORK/bin"
chmod 700 "$XDG_RUNTIME_DIR"
cp "$FIXTURES"/launcher_sign_in/* "$WORK/www/"
cat > "$WORK/bin/xdg-open" <<STUB
#!/bin/sh
printf '%s\n' "\$*" >> "$WORK/opened.log"
STUB
chmod +x "$WORK/bin/xdg-open"
export PATH=$WORK/bin:$PATH
export SDL_AUDIODRIVER=dummy VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json
export ASAN_OPTIONS=detect_leaks=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=$HERE/ubsan_webkit.supp LSAN_OPTIONS=suppressions=$SUPP
touch "$WORK/opened.log" "$WORK/gate.log"

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
A=$(free_port) G=$(free_port)
python3 "$HERE/launcher_page_server.py" "$WORK/www" "$A" > "$WORK/a.log" 2>&1 &
SERVER_A=$!
python3 "$HERE/launcher_gateway_server.py" "$G" "$WORK/gate.log" "$SAMPLE" > "$WORK/g.log" 2>&1 &
SERVER_G=$!
for i in $(seq 1 50); do
    curl -fs "http://127.0.0.1:$A/gamelauncher" > /dev/null && curl -s "http://127.0.0.1:$G/x" > /dev/null && break
    sleep 0.1
done
: > "$WORK/gate.log"

export VINDLE_LAUNCHER_PAGE="http://127.0.0.1:$A/gamelauncher?gate=$G"
"$VINDLE" > "$WORK/launcher.out" 2>&1 &
LAUNCHER=$!
cleanup() {
    signal_own -KILL $(pgrep -P "$LAUNCHER" -f -- '--tcp-connections' 2>/dev/null)
    signal_own -KILL "$LAUNCHER" "$SERVER_A" "$SERVER_G"
    wait 2>/dev/null
}
trap cleanup EXIT

window_of "$LAUNCHER" > /dev/null || { bad "the launcher's window shows"; cat "$WORK/launcher.out"; finish; exit 1; }
ok "the launcher's window shows"
S=
for i in $(seq 1 600); do
    S=$(xdotool search --name '^Sign in to localhost$' 2>/dev/null | head -1)
    [ -n "$S" ] && break
    sleep 0.1
done
if [ -z "$S" ]; then
    bad "a gated game opens the sign-in window"
    tail -30 "$WORK/launcher.out"; cat "$WORK/gate.log"; finish; exit 1
fi
ok "a gated game opens the sign-in window"
for i in $(seq 1 100); do grep -q '^GET /cdn-cgi/access/login' "$WORK/gate.log" && break; sleep 0.1; done
sleep 2
import -window root "$WORK/sign-in.png" 2>/dev/null && cp "$WORK/sign-in.png" "${LAUNCHER_SHOTS:-$WORK}/launcher_sign_in.png" 2>/dev/null
eval "$(xdotool getwindowgeometry --shell "$S")"
check "the sign-in window keeps its width and is fitted to the screen's height (${WIDTH}x${HEIGHT})" \
    [ "$WIDTH" -eq 520 -a "$HEIGHT" -eq 480 ]
L=$(xdotool search --onlyvisible --pid "$LAUNCHER" --name Kelmo | head -1)
eval "$(xdotool getwindowgeometry --shell "$L")"
check "the launcher window is fitted to the screen (${WIDTH}x${HEIGHT})" [ "$WIDTH" -eq 640 -a "$HEIGHT" -eq 480 ]
check "the sign-in window has the launcher's icon" bash -c "xprop -id $S _NET_WM_ICON | grep -q 'Icon (64 x 64)'"
check "the launcher window has the launcher's icon" bash -c "xprop -id $L _NET_WM_ICON | grep -q 'Icon (64 x 64)'"
check "the sign-in page's new window and mail link open nothing" bash -c "[ ! -s '$WORK/opened.log' ]"
check "the game was not started before the sign-in" bash -c "! pgrep -P $LAUNCHER -f -- --tcp-connections"

xdotool mousemove --window "$S" 100 100 click 1
PLAYER=
for i in $(seq 1 600); do
    PLAYER=$(pgrep -P "$LAUNCHER" -f -- '--tcp-connections' | head -1)
    [ -n "$PLAYER" ] && break
    sleep 0.1
done
if [ -n "$PLAYER" ]; then
    ok "signing in starts the game"
    tr '\0' '\n' < "/proc/$PLAYER/cmdline" > "$WORK/player.cmdline"
    tr '\0' '\n' < "/proc/$PLAYER/environ" > "$WORK/player.environ"
    check "the player gets the gated game's movie" grep -qx "http://localhost:$G/sample.swf" "$WORK/player.cmdline"
    check "the player's environment carries the access cookie" \
        grep -q "^VINDLE_LAUNCHER_COOKIE=.*CF_Authorization=signed-in-token" "$WORK/player.environ"
    check "the command line never does" bash -c "! grep -q signed-in-token '$WORK/player.cmdline'"
else
    bad "signing in starts the game"
fi
check "the launcher's own check of the game sent the cookie" grep -q "^HEAD /game .*CF_Authorization=signed-in-token" "$WORK/gate.log"
check "the sign-in window closed" bash -c "[ -z \"\$(xdotool search --name '^Sign in to localhost\$')\" ]"
check "no message dialog came up" bash -c "[ -z \"\$(xdotool search --onlyvisible --pid $LAUNCHER --name Kelmo | sed -n 2p)\" ]"

# A game whose page is missing: the launcher shows its message over its window.
touch "$WORK/www/go-missing"
D=
for i in $(seq 1 150); do
    D=$(xdotool search --onlyvisible --pid "$LAUNCHER" --name Kelmo 2>/dev/null | grep -vx "$L" | head -1)
    [ -n "$D" ] && break
    sleep 0.1
done
if [ -n "$D" ]; then
    ok "a failed start shows a message dialog"
    sleep 1
    import -window root "$WORK/message.png" 2>/dev/null && cp "$WORK/message.png" "${LAUNCHER_SHOTS:-$WORK}/launcher_message.png" 2>/dev/null
    check "the dialog carries the launcher's title" bash -c "xdotool getwindowname $D | grep -qE '^Kelmo Games Launcher · Vindle v'"
    # Return on the focused dialog presses its OK; a few tries, as nothing manages focus here.
    for i in 1 2 3 4 5; do
        xdotool windowfocus --sync "$D" key Return 2>/dev/null
        sleep 1
        LEFT=$(xdotool search --onlyvisible --pid "$LAUNCHER" --name Kelmo | grep -vx "$L")
        [ -z "$LEFT" ] && break
    done
    check "OK closes the dialog (left: ${LEFT:-none})" [ -z "$LEFT" ]
    check "the launcher runs on" kill -0 "$LAUNCHER"
else
    bad "a failed start shows a message dialog"
fi

if [ "$FAIL" -ne 0 ]; then
    echo "--- launcher output"; tail -30 "$WORK/launcher.out"
    echo "--- opened"; cat "$WORK/opened.log"
    echo "--- gate.log"; cat "$WORK/gate.log"
fi
finish
