#!/usr/bin/env bash
# The report dialog in the window, end to end: under a virtual X display the
# player plays game.swf with its reports going to a stand-in tracker over TLS
# on 127.0.0.1 (VINDLE_REPORTS_URL, its certificate as VINDLE_REPORTS_CA_FILE).
# "Report a problem" in the context menu opens the dialog, Send posts the
# fourteen fields, and the tracker's id 4711 comes back to the dialog.
#
# usage: report_xvfb_test.sh VINDLE SAMPLE_SWF TRACKER_PY LSAN_SUPPRESSIONS
set -u
VINDLE=$(realpath "$1") SAMPLE=$(realpath "$2") TRACKER=$(realpath "$3") SUPP=$(realpath "$4")
HERE=$(cd "$(dirname "$0")" && pwd)
export LSAN_OPTIONS="suppressions=$SUPP${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export NO_AT_BRIDGE=1
unset VINDLE_LAUNCHER_GAME XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME NO_COLOR VINDLE_RENDERER
for tool in Xvfb xdotool import convert openssl python3 jq; do
    command -v $tool >/dev/null || { echo "missing tool: $tool"; exit 1; }
done

WORK=$(mktemp -d /tmp/vindle-report-XXXXXX)
. "$HERE/xvfb_common.sh"
[ -n "${VINDLE_KEEP_WORK:-}" ] || trap 'signal_own -TERM "$TP"; rm -rf "$WORK"' EXIT
mkdir -p "$WORK/home/.config/vindle" "$WORK/tracker"
printf 'frame_interpolation = false\n' > "$WORK/home/.config/vindle/preferences.toml"
cp "$SAMPLE" "$WORK/game.swf"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 \
    -keyout "$WORK/tracker/key.pem" -out "$WORK/tracker/cert.pem" >/dev/null 2>&1 || { echo "FAILED: openssl"; exit 1; }
coproc TRACK { exec python3 "$TRACKER" "$WORK/tracker/cert.pem" "$WORK/tracker/key.pem" "$WORK/tracker"; }
TP=$TRACK_PID
read -r -t 20 PORT <&"${TRACK[0]}" || { echo "FAILED: the tracker did not start"; exit 1; }

cat > "$WORK/snippet.sh" <<'SNIPPET'
. "$COMMON"
cd "$OUT"
"$VINDLE" game.swf > "$OUT/vindle.log" 2>&1 &
pid=$!
w=$(window_of $pid) || { echo "no window"; signal_own -TERM $pid; exit 1; }
for i in $(seq 1 150); do
    grep -q "First movie frame presented" "$OUT/vindle.log" && break
    sleep 0.1
done
sleep 1
# The context menu opens at the pointer; "Report a problem" is its last item, and
# the dialog stands in the middle of the 550x424 window with Send at its foot.
xdotool mousemove --window "$w" 100 100; sleep 0.5
xdotool click 3; sleep 1.5
import -window "$w" "$OUT/menu.png"
xdotool mousemove --window "$w" $MENU_X $MENU_Y; sleep 0.5
xdotool click 1; sleep 1.5
import -window "$w" "$OUT/dialog.png"
xdotool mousemove --window "$w" $SEND_X $SEND_Y; sleep 0.5
xdotool click 1
for i in $(seq 1 100); do
    grep -q "Sent a report" "$OUT/vindle.log" && break
    sleep 0.1
done
sleep 1.5
import -window "$w" "$OUT/sent.png"
signal_own -TERM $pid
wait $pid
echo "exit $?" > "$OUT/exit.txt"
SNIPPET

export VINDLE OUT="$WORK" HOME="$WORK/home"
export MENU_X=${MENU_X:-174} MENU_Y=${MENU_Y:-314} SEND_X=${SEND_X:-366} SEND_Y=${SEND_Y:-364}
export VINDLE_REPORTS_URL="https://127.0.0.1:$PORT" VINDLE_REPORTS_CA_FILE="$WORK/tracker/cert.pem"
export SPDLOG_LEVEL="warn,vindle_desktop::reports=info,vindle_desktop=info"
export VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json SDL_AUDIODRIVER=dummy
COMMON="$HERE/xvfb_common.sh" timeout 150 "$HERE/xvfb_run_fresh.sh" -s "-screen 0 1280x720x24" bash "$WORK/snippet.sh" || {
    echo "FAILED: the run"; cat "$WORK/vindle.log"; exit 1; }
. "$HERE/xvfb_common.sh"
check "the player ended with status 0" grep -q "exit 0" "$WORK/exit.txt"
check "one report reached the tracker" test "$(wc -l < "$WORK/tracker/requests.jsonl" 2>/dev/null)" = 1
check "the tracker found the fourteen fields in order, typed and within their limits" \
    test "$(jq -r '.ok' "$WORK/tracker/requests.jsonl" 2>/dev/null)" = true
check "the report names the reason chosen (the first one) and no game of the firm" \
    test "$(jq -r '.fields.shortDesc + "|" + (.fields.appID|tostring)' "$WORK/tracker/requests.jsonl" 2>/dev/null)" = "Game won't start: unknown|0"
check "the answer with its id is logged" grep -q 'Sent a report: 200 OK {"bugID": 4711}' "$WORK/vindle.log"
check "the time of the send is kept" test -s "$WORK/home/.local/share/vindle/reports/last-send"
# The dialog's panel darkens the middle of the window while it is open.
changed=$(compare -metric AE "$WORK/menu.png" "$WORK/dialog.png" null: 2>&1)
check "the dialog shows after the menu item ($changed pixels changed)" test "${changed%% *}" -gt 5000
finish || { echo "--- log"; cat "$WORK/vindle.log"; exit 1; }
