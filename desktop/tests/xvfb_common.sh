# Helpers of the window tests, sourced by their scripts.

# Prints the X window id of the program with process id $1 once it has one
# (waits up to 60 s: a sanitizer build starting on two busy cores can take
# more than 20); fails when none came.
window_of() {
    local w= i
    for i in $(seq 1 600); do
        w=$(xdotool search --pid "$1" 2>/dev/null | head -1)
        [ -n "$w" ] && { echo "$w"; return 0; }
        sleep 0.1
    done
    return 1
}

# Sends signal $1 to each process that follows (ids) if it is still this
# shell's own: its child, or a child of its child. Bash reaps a background
# child as soon as it ends, and on a busy machine process ids come round again
# within a minute (they are handed out up to 32768, then from the start
# again): the saved id of a child that has ended may by then name any process
# on the machine, another test's X server say.
signal_own() {
    local sig=$1 p q i me=${BASHPID:-$$}
    shift
    for p in "$@"; do
        [ -n "$p" ] || continue
        q=$p
        for i in 1 2 3 4; do
            q=$(ps -o ppid= -p "$q" 2>/dev/null | tr -d ' ')
            [ -n "$q" ] && [ "$q" -gt 1 ] || break
            if [ "$q" = "$me" ]; then
                kill "$sig" "$p" 2>/dev/null
                break
            fi
        done
    done
    return 0
}

# Whether the process with id $1 is still a running child of this shell (by
# its parent and state: a saved id of a child that has ended may name another
# process by now).
child_running() {
    local state parent
    read -r state parent < <(ps -o stat=,ppid= -p "$1" 2>/dev/null)
    [ "${parent:-}" = "${BASHPID:-$$}" ] && [ "${state#Z}" = "$state" ]
}

# Runs a command every tenth of a second until it succeeds, for at most $1
# seconds; fails when it never did.
wait_until() {
    local tenths=$(($1 * 10)) i
    shift
    for i in $(seq 1 "$tenths"); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

# Counted checks: `ok TEXT` and `bad TEXT`; `check TEXT COMMAND...` counts
# whether the command succeeds; `finish` prints the counts and fails when a
# check did.
PASS=0 FAIL=0
ok() { PASS=$((PASS + 1)); echo "ok: $1"; }
bad() { FAIL=$((FAIL + 1)); echo "FAILED: $1"; }
check() { local what=$1; shift; if "$@"; then ok "$what"; else bad "$what"; fi; }
finish() { echo "$PASS passed, $FAIL failed"; [ "$FAIL" -eq 0 ]; }
