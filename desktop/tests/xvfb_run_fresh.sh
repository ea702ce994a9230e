#!/usr/bin/env bash
# Runs a command under a virtual X server of its own, for the window tests
# (in place of xvfb-run, whose options it takes: -s "server arguments"; -a and
# -n N are accepted and ignored).
#
# The server picks its own display number (-displayfd): it takes the first
# number whose socket it can create, so two test runs starting at the same
# moment, from this checkout or another one on the machine, always get two
# servers. xvfb-run looks for a free lock file first and starts the server
# after, so two of them could choose one number; the loser's client then met
# the winner's server and no window opened. A display no client can open (seen
# once on a busy machine: the server lived on, but no program could reach it)
# gets the server stopped and another one started.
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

# The server is signalled only while it is still this shell's child: once it
# has ended and been reaped, its process id may name another process.
server=""
dir=""
server_running() {
    local state parent
    [ -n "$server" ] || return 1
    read -r state parent < <(ps -o stat=,ppid= -p "$server" 2>/dev/null)
    [ "${parent:-}" = "$$" ] && [ "${state#Z}" = "$state" ]
}
stop_server() {
    server_running && kill "$server" 2>/dev/null
    [ -n "$server" ] && wait "$server" 2>/dev/null
    [ -n "$dir" ] && rm -rf "$dir"
    server="" dir=""
}
trap 'stop_server; exit 130' INT TERM

# Whether a client can open display :$1 (xdpyinfo connects as any client does).
answers() {
    command -v xdpyinfo >/dev/null || return 0
    DISPLAY=":$1" timeout 10 xdpyinfo >/dev/null 2>&1
}

# What the machine's X sockets and locks look like, for a display that did not answer.
describe_displays() {
    echo "X sockets and locks on this machine:"
    ls -la /tmp/.X11-unix/ 2>&1
    ls -la /tmp/.X*-lock 2>&1
    command -v ss >/dev/null && ss -xlp 2>/dev/null | grep -F .X11-unix
}

# Starts a server and waits for its number; then a client must be able to open
# the display. A server that reported a number no client could reach is
# stopped, and another one started: up to three.
number=""
for attempt in 1 2 3; do
    dir=$(mktemp -d "${TMPDIR:-/tmp}/vindle-xvfb.XXXXXX") || exit 1
    # shellcheck disable=SC2086 # the server arguments are words
    Xvfb -displayfd 3 -nolisten tcp $server_args 3>"$dir/display" 2>"$dir/server.log" &
    server=$!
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
        echo "$0: the virtual X server did not start (attempt $attempt):" >&2
        cat "$dir/server.log" >&2
    elif answers "$number"; then
        break
    else
        echo "$0: the virtual X server reported display :$number, which no client could open (attempt $attempt):" >&2
        cat "$dir/server.log" >&2
        describe_displays >&2
        number=""
    fi
    stop_server
done
if [ -z "$number" ]; then
    exit 1
fi

DISPLAY=":$number" "$@"
status=$?
# A server that ended under the command explains whatever failed there; so does
# one that no longer lets a client in.
if ! server_running; then
    echo "$0: the virtual X server :$number ended while the command ran:" >&2
    cat "$dir/server.log" >&2
elif [ "$status" -ne 0 ] && ! answers "$number"; then
    echo "$0: the virtual X server :$number no longer lets a client in:" >&2
    cat "$dir/server.log" >&2
    describe_displays >&2
fi
stop_server
exit $status
