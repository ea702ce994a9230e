#!/usr/bin/env bash
# Runs a command under a virtual X server of its own, for the window tests
# (in place of xvfb-run, whose options it takes: -s "server arguments"; -a and
# -n N are accepted and ignored).
#
# The server picks its own display number (-displayfd): it takes the first
# number whose lock it can create, so two test runs starting at the same
# moment, from this checkout or another one on the machine, always get two
# servers. xvfb-run looks for a free lock file first and starts the server
# after, so two of them could choose one number; the loser's client then met
# the winner's server and no window opened.
set -u

server_args="-screen 0 1280x1024x24"
while [ $# -gt 0 ]; do
    case "$1" in
        -a) shift ;;
        -n) shift 2 ;;
        -s) server_args="$2"; shift 2 ;;
        --) shift; break ;;
        *) break ;;
    esac
done
if [ $# -eq 0 ]; then
    echo "usage: $0 [-s \"server arguments\"] command [arguments...]" >&2
    exit 2
fi

dir=$(mktemp -d "${TMPDIR:-/tmp}/vindle-xvfb.XXXXXX") || exit 1
# shellcheck disable=SC2086 # the server arguments are words
Xvfb -displayfd 3 -nolisten tcp $server_args 3>"$dir/display" 2>"$dir/server.log" &
server=$!

# The server is signalled only while it is still this shell's child: once it
# has ended and been reaped, its process id may name another process.
server_running() {
    local state parent
    read -r state parent < <(ps -o stat=,ppid= -p "$server" 2>/dev/null)
    [ "${parent:-}" = "$$" ] && [ "${state#Z}" = "$state" ]
}
stop_server() {
    server_running && kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null
    rm -rf "$dir"
}
trap 'stop_server; exit 130' INT TERM

number=""
for _ in $(seq 1 300); do
    if read -r number 2>/dev/null < "$dir/display" && [ -n "$number" ]; then
        break
    fi
    number=""
    if ! server_running; then
        break
    fi
    sleep 0.1
done
if [ -z "$number" ]; then
    echo "$0: the virtual X server did not start:" >&2
    cat "$dir/server.log" >&2
    stop_server
    exit 1
fi

DISPLAY=":$number" "$@"
status=$?
# A server that ended under the command explains whatever failed there.
if ! server_running; then
    echo "$0: the virtual X server :$number ended while the command ran:" >&2
    cat "$dir/server.log" >&2
fi
stop_server
exit $status
