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

# Counted checks: `ok TEXT` and `bad TEXT`; `check TEXT COMMAND...` counts
# whether the command succeeds; `finish` prints the counts and fails when a
# check did.
PASS=0 FAIL=0
ok() { PASS=$((PASS + 1)); echo "ok: $1"; }
bad() { FAIL=$((FAIL + 1)); echo "FAILED: $1"; }
check() { local what=$1; shift; if "$@"; then ok "$what"; else bad "$what"; fi; }
finish() { echo "$PASS passed, $FAIL failed"; [ "$FAIL" -eq 0 ]; }
