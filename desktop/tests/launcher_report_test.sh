#!/bin/bash
# A problem report sent from the launcher page under a virtual X display: the
# page's form (opened by its link) asks what would be sent, the launcher's
# preview thread answers with the fields, Send posts the report, the report
# thread submits it to a stand-in tracker over TLS on 127.0.0.1 and the page
# shows the tracker's id.
# Usage: launcher_report_test.sh VINDLE FIXTURES TRACKER LSAN_SUPP
set -u
VINDLE=$(realpath "$1") FIXTURES=$(realpath "$2") TRACKER=$(realpath "$3") SUPP=$(realpath "$4")
HERE=$(cd "$(dirname "$0")" && pwd)

if [ -z "${LAUNCHER_INNER:-}" ]; then
    WORK=$(mktemp -d /tmp/vindle-launcher-report-XXXXXX)
    trap 'rm -rf "$WORK"' EXIT
    export LAUNCHER_INNER=1 WORK
    timeout 200 "$HERE/xvfb_run_fresh.sh" -s "-screen 0 1280x800x24" bash "$0" "$@"
    exit $?
fi

. "$HERE/xvfb_common.sh"
export HOME=$WORK/home XDG_CONFIG_HOME=$WORK/home/.config XDG_CACHE_HOME=$WORK/home/.cache
export XDG_DATA_HOME=$WORK/home/.local/share XDG_RUNTIME_DIR=$WORK/run
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$WORK/www" "$WORK/tracker"
chmod 700 "$XDG_RUNTIME_DIR"
cp "$FIXTURES"/launcher_report/* "$WORK/www/"
export SDL_AUDIODRIVER=dummy ASAN_OPTIONS=detect_leaks=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=$HERE/ubsan_webkit.supp LSAN_OPTIONS=suppressions=$SUPP

openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 \
    -keyout "$WORK/key.pem" -out "$WORK/cert.pem" > /dev/null 2>&1 || { echo "openssl failed"; exit 1; }
python3 "$TRACKER" "$WORK/cert.pem" "$WORK/key.pem" "$WORK/tracker" > "$WORK/tracker.port" &
TRACKER_PID=$!
for i in $(seq 1 50); do [ -s "$WORK/tracker.port" ] && break; sleep 0.1; done
echo '{"status": 200, "body": "{\"bugID\": 8086}"}' > "$WORK/tracker/mode.json"
export VINDLE_REPORTS_URL="https://127.0.0.1:$(head -1 "$WORK/tracker.port")" VINDLE_REPORTS_CA_FILE=$WORK/cert.pem

PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 "$HERE/launcher_page_server.py" "$WORK/www" "$PORT" > "$WORK/page.log" 2>&1 &
SERVER=$!
for i in $(seq 1 50); do curl -fs "http://127.0.0.1:$PORT/gamelauncher" > /dev/null && break; sleep 0.1; done

export VINDLE_LAUNCHER_PAGE="http://127.0.0.1:$PORT/gamelauncher"
"$VINDLE" > "$WORK/launcher.out" 2>&1 &
LAUNCHER=$!
trap 'signal_own -KILL "$LAUNCHER" "$SERVER" "$TRACKER_PID"; wait 2>/dev/null' EXIT

window_of "$LAUNCHER" > /dev/null && ok "the launcher's window shows" || bad "the launcher's window shows"
for i in $(seq 1 300); do grep -q 'GET /log/status?Sent' "$WORK/page.log" && break; sleep 0.1; done
sleep 2; import -window root "$WORK/report.png" 2>/dev/null && cp "$WORK/report.png" "${LAUNCHER_SHOTS:-$WORK}/launcher_report.png" 2>/dev/null

decoded() { python3 -c 'import sys, urllib.parse; print("\n".join(urllib.parse.unquote(l) for l in sys.stdin))' < "$WORK/page.log"; }
check "the form's preview lists the fields with the typed text" bash -c "$(declare -f decoded); decoded | grep -q 'problemDesc: the music stops'"
check "the preview carries the device id" bash -c "$(declare -f decoded); decoded | grep -qE 'deviceID: [0-9a-f]{32}'"
check "the form showed Sending while the report went out" grep -q 'GET /log/status?Sending' "$WORK/page.log"
check "the page shows the tracker's id" bash -c "$(declare -f decoded); decoded | grep -q 'Sent: #8086. Thank you!'"
check "the tracker got one well-formed report" python3 -c "
import json, sys
reqs = [json.loads(l) for l in open('$WORK/tracker/requests.jsonl')]
assert len(reqs) == 1, reqs
r = reqs[0]
assert r['ok'], r['errors']
assert r['fields']['problemDesc'] == 'the music stops', r['fields']
assert r['fields']['gamechar'] == 'Hero', r['fields']
assert r['fields']['shortDesc'].startswith('Sound'), r['fields']
"
check "the send time is kept in the reports folder" [ -s "$XDG_DATA_HOME/vindle/reports/last-send" ]

if [ "$FAIL" -ne 0 ]; then
    echo "--- launcher output"; tail -30 "$WORK/launcher.out"
    echo "--- page log"; decoded | tail -30
    echo "--- tracker"; cat "$WORK/tracker/requests.jsonl" 2>/dev/null
fi
finish
