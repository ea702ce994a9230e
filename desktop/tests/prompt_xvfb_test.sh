#!/usr/bin/env bash
# The access prompts in the window, under a virtual X display:
# - a movie that loads variables from a file outside its own folder gets the
#   "Requesting Filesystem Access" prompt (file-system access is asked about
#   by default);
# - a movie that connects an XMLSocket to an echo server (socat) on 127.0.0.1
#   gets the "Requesting Network Access" prompt (TCP connections likewise).
# Allow (clicked with xdotool) lets the load or connection through, Cancel
# refuses it (the server sees no connection), and Control+Q then ends the
# program with status 0.
#
# usage: prompt_xvfb_test.sh VINDLE JS2AVM1 LSAN_SUPPRESSIONS
set -u
VINDLE=$1 JS2AVM1=$2 SUPP=$3
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/xvfb_common.sh"
export LSAN_OPTIONS="suppressions=$SUPP${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export NO_AT_BRIDGE=1
unset SPDLOG_LEVEL VINDLE_LAUNCHER_GAME XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME NO_COLOR VINDLE_RENDERER
for tool in Xvfb xdotool import convert socat; do
    command -v $tool >/dev/null || { echo "missing tool: $tool"; exit 1; }
done

WORK=$(mktemp -d /tmp/vindle-prompt-XXXXXX)
[ -n "${VINDLE_KEEP_WORK:-}" ] || trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/movie" "$WORK/other"
printf 'answer=42' > "$WORK/other/data.txt"
cat > "$WORK/movie/prompt.js" <<JS
var lv = new LoadVars();
lv.onLoad = function(ok) { trace("loaded " + ok + " " + lv.answer); };
trace("asking");
lv.load("file://$WORK/other/data.txt");
JS
python3 "$JS2AVM1" "$WORK/movie/prompt.js" --swf 8 -o "$WORK/movie/prompt.swf" || { echo "FAILED: compiling the movie"; exit 1; }

PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat > "$WORK/movie/socket.js" <<JS
var s = new XMLSocket();
s.onConnect = function(ok) { trace("loaded " + ok); if (ok) { s.send("ping"); } };
s.onData = function(m) { trace("echo " + m); };
trace("asking");
s.connect("127.0.0.1", $PORT);
JS
python3 "$JS2AVM1" "$WORK/movie/socket.js" --swf 8 -o "$WORK/movie/socket.swf" || { echo "FAILED: compiling the socket movie"; exit 1; }

cat > "$WORK/grey.sh" <<'GREY'
# The prompt's panel: light grey, where these movies' stage is white.
grey_pixels() {  # PNG CROP
    convert "$1" -crop "$2" +repage -fill black +opaque '#F0F0F0' -fill white -opaque '#F0F0F0' \
        -format '%[fx:int(mean*w*h)]' info:
}
GREY
. "$WORK/grey.sh"

cat > "$WORK/snippet.sh" <<'SNIPPET'
. "$COMMON"
. "$GREY"
"$VINDLE" "$MOVIE" > "$OUT/vindle.log" 2>&1 &
pid=$!
w=$(window_of $pid) || { echo "no window"; signal_own -TERM $pid; exit 1; }
for i in $(seq 1 150); do
    grep -q "avm_trace: asking" "$OUT/vindle.log" && break
    sleep 0.1
done
# The prompt opens once the movie asks; under load that takes a while, so
# look until it is on screen (or give up after about 30 s).
for i in $(seq 1 100); do
    import -window "$w" "$OUT/prompt.png"
    [ "$(grey_pixels "$OUT/prompt.png" "$CROP")" -gt 3000 ] && break
    sleep 0.3
done
# The prompt is centred in the 550x424 window; its buttons stand at the
# right end of its last row, Allow rightmost, Cancel to its left.
xdotool mousemove --window "$w" $X $Y; sleep 0.5
xdotool click 1
for i in $(seq 1 100); do
    grep -q "avm_trace: $DONE" "$OUT/vindle.log" && break
    sleep 0.1
done
for i in $(seq 1 100); do
    import -window "$w" "$OUT/answered.png"
    [ "$(grey_pixels "$OUT/answered.png" "$CROP")" -lt 100 ] && break
    sleep 0.3
done
xdotool key --window "$w" ctrl+q
for i in $(seq 1 100); do
    kill -0 $pid 2>/dev/null || break
    sleep 0.1
done
if kill -0 $pid 2>/dev/null; then
    echo "exit none (still running)" > "$OUT/exit.txt"
    signal_own -TERM $pid
    wait $pid
else
    wait $pid
    echo "exit $?" > "$OUT/exit.txt"
fi
SNIPPET

fail=0
run() {  # NAME MOVIE X Y CROP EXPECTED_TRACE [SERVER_CONNECTIONS]
    local out="$WORK/$1"
    mkdir -p "$out/home"
    local server=
    if [ -n "${7:-}" ]; then
        socat -d -d TCP-LISTEN:$PORT,bind=127.0.0.1,reuseaddr,fork EXEC:cat 2> "$out/socat.log" &
        server=$!
        for i in $(seq 1 50); do
            grep -q "listening on" "$out/socat.log" && break
            sleep 0.1
        done
    fi
    COMMON="$HERE/xvfb_common.sh" GREY="$WORK/grey.sh" CROP="$5" OUT="$out" HOME="$out/home" MOVIE="$WORK/movie/$2" X=$3 Y=$4 DONE="${6%% *}" VINDLE="$VINDLE" \
        VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json SDL_AUDIODRIVER=dummy \
        timeout 120 "$HERE/xvfb_run_fresh.sh" -s "-screen 0 1280x720x24" bash "$WORK/snippet.sh" ||
        { echo "FAILED: the $1 run"; cat "$out/vindle.log"; fail=1; }
    [ -z "$server" ] || { signal_own -TERM "$server"; wait $server 2>/dev/null; }
    local ok=1
    grep -q "exit 0" "$out/exit.txt" || { echo "FAILED ($1): Control+Q: $(cat "$out/exit.txt")"; ok=0; }
    grep -q "avm_trace: $6" "$out/vindle.log" || { echo "FAILED ($1): no trace \"$6\""; ok=0; }
    [ "$(grey_pixels "$out/prompt.png" "$5")" -gt 3000 ] || { echo "FAILED ($1): no prompt on screen"; ok=0; }
    [ "$(grey_pixels "$out/answered.png" "$5")" -lt 100 ] || { echo "FAILED ($1): the prompt stayed after the click"; ok=0; }
    if [ -n "${7:-}" ]; then
        local seen
        seen=$(grep -c "accepting connection" "$out/socat.log")
        [ "$seen" -eq "$7" ] || { echo "FAILED ($1): the server saw $seen connections, not $7"; ok=0; }
    fi
    if [ $ok -eq 0 ]; then
        fail=1
        echo "--- log ($1)"; cat "$out/vindle.log"
    fi
}
# (The window is 550 x 424: the movie and the 24-pixel menu bar above it.)
run allow prompt.swf 490 294 300x40+60+152 "loaded true 42"
run cancel prompt.swf 443 294 300x40+60+152 "loaded false"
run network-allow socket.swf 487 261 300x20+100+234 "echo ping" 1
run network-cancel socket.swf 439 261 300x20+100+234 "loaded false" 0
[ $fail -eq 0 ] || exit 1
echo "access prompts: shown, Allow lets the load or connection through, Cancel refuses it, Control+Q exits with 0"
