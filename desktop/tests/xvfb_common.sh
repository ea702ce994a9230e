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

# `capture_until WINDOW FILE SECONDS TEST...` captures WINDOW into FILE every
# tenth of a second until `TEST... FILE` succeeds, for at most SECONDS; fails
# when it never did (FILE then holds the last capture, for the check that
# reads it to report).
capture_until() {
    local w=$1 file=$2 tenths=$(($3 * 10)) i
    shift 3
    for i in $(seq 1 "$tenths"); do
        import -window "$w" "$file" 2>/dev/null && "$@" "$file" && return 0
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

# The GUI's widget records, which VINDLE_RECORD_WINDOWS=FILE has the program
# write anew each frame it draws its GUI ("x0 y0 x1 y1 label" a line).
#
# `record_centre LABEL FILE` prints the centre of the widget recorded under
# exactly LABEL, nothing when there is none.
record_centre() {
    awk -v l="$1" '{ s = $0; sub(/^[^ ]+ [^ ]+ [^ ]+ [^ ]+ /, "", s) } s == l { print int(($1 + $3) / 2), int(($2 + $4) / 2); exit }' "$2" 2>/dev/null
}

# `records_changed FILE COPY SECONDS` waits until FILE holds other records
# than COPY (taken before the action awaited); fails when it did not within
# SECONDS.
records_changed() {
    local file=$1 copy=$2 tenths=$(($3 * 10)) i
    for i in $(seq 1 "$tenths"); do
        [ -e "$file" ] && ! cmp -s "$file" "$copy" && return 0
        sleep 0.1
    done
    return 1
}

# `gui_settled FILE [SECONDS]` waits until the GUI holds still: two frames in
# a row drawn after the call recorded what the frame before them did (so the
# picture on the screen shows it), or no frame came for a second (a GUI with
# nothing more to draw draws no frames). At most SECONDS (default 20); fails
# when the GUI never held still.
gui_settled() {
    local file=$1 tenths=$((${2:-20} * 10)) i stamp last now before same=0 quiet=0
    last=$(stat -c %y "$file" 2>/dev/null)
    before=$(cat "$file" 2>/dev/null)
    for i in $(seq 1 "$tenths"); do
        sleep 0.1
        stamp=$(stat -c %y "$file" 2>/dev/null)
        if [ "$stamp" = "$last" ]; then
            quiet=$((quiet + 1))
            [ "$quiet" -ge 10 ] && return 0
            continue
        fi
        last=$stamp quiet=0
        now=$(cat "$file" 2>/dev/null)
        if [ "$now" = "$before" ]; then
            same=$((same + 1))
            [ "$same" -ge 2 ] && return 0
        else
            same=0 before=$now
        fi
    done
    return 1
}

# `gui_click WINDOW X Y FILE [SECONDS]` clicks at X Y in WINDOW and waits
# until the GUI's records in FILE changed (up to SECONDS, default 20); fails
# when they did not. (The caller waits for the GUI to hold still after.)
gui_click() {
    cp "$4" "$4.before" 2>/dev/null || : > "$4.before"
    xdotool mousemove --window "$1" "$2" "$3" click 1
    records_changed "$4" "$4.before" "${5:-20}"
}

# `gui_press WINDOW X Y FILE` clicks at X Y in WINDOW and waits until the GUI
# drew a frame after it (up to 20 s) and holds still, for a click whose effect
# the records may not show; fails when no frame came.
gui_press() {
    local stamp drawn=0
    stamp=$(stat -c %y "$4" 2>/dev/null)
    xdotool mousemove --window "$1" "$2" "$3" click 1
    wait_until 20 drawn_since "$4" "$stamp" || drawn=1
    gui_settled "$4"
    return $drawn
}

# Whether the GUI wrote its records (FILE) anew since their time STAMP.
drawn_since() { [ "$(stat -c %y "$1" 2>/dev/null)" != "$2" ]; }

# `gui_point WINDOW X Y FILE` moves the pointer to X Y in WINDOW and waits
# until the GUI holds still (a hover drawn or gone).
gui_point() {
    xdotool mousemove --window "$1" "$2" "$3"
    gui_settled "$4"
}
