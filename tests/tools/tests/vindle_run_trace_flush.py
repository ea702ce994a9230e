#!/usr/bin/env python3
"""A movie traces a line, then its script loops without end: vindle-run shows
the line while the script still runs (long before the script time limit), on
standard output through a pipe and in the --trace file, and the line stays
there when the run is killed.

    vindle_run_trace_flush.py RUNNER JS2AVM1 OUT_DIR
"""
import os
import select
import signal
import subprocess
import sys
import time

MOVIE_JS = """
trace("before the loop");
var n = 0;
while (true) { n = n + 1; }
"""

# Far below the script time limit (60 s), far above a slow start under the sanitizers.
WAIT = 30.0


def wait_for_line(proc, expected):
    """Reads the runner's standard output until `expected` is a whole line or WAIT passes."""
    seen = b""
    end = time.monotonic() + WAIT
    while time.monotonic() < end:
        ready, _, _ = select.select([proc.stdout], [], [], 0.2)
        if ready:
            chunk = os.read(proc.stdout.fileno(), 4096)
            if not chunk:
                break
            seen += chunk
            if expected.encode() + b"\n" in seen:
                return seen, True
    return seen, False


def main():
    runner, js2avm1, out = sys.argv[1:4]
    os.makedirs(out, exist_ok=True)
    js = os.path.join(out, "loop.js")
    swf = os.path.join(out, "loop.swf")
    with open(js, "w") as f:
        f.write(MOVIE_JS)
    subprocess.run([sys.executable, js2avm1, js, "-o", swf], check=True)
    failures = 0

    # Standard output through a pipe (fully buffered unless flushed).
    proc = subprocess.Popen([runner, swf, "--frames", "3"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    try:
        seen, found = wait_for_line(proc, "before the loop")
        if not found or proc.poll() is not None:
            print("FAILED: the trace line was not on standard output while the script ran (got %r, status %r)"
                  % (seen, proc.poll()))
            failures += 1
        else:
            print("ok: the trace line is on standard output while the script runs")
    finally:
        proc.kill()
        proc.wait()

    # The --trace file, then the run killed.
    trace = os.path.join(out, "trace.txt")
    proc = subprocess.Popen([runner, swf, "--frames", "3", "--trace", trace], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    try:
        end = time.monotonic() + WAIT
        text = ""
        while time.monotonic() < end and proc.poll() is None:
            if os.path.exists(trace):
                with open(trace) as f:
                    text = f.read()
                if text == "before the loop\n":
                    break
            time.sleep(0.2)
        running = proc.poll() is None
    finally:
        proc.send_signal(signal.SIGKILL)
        proc.wait()
    with open(trace) as f:
        after_kill = f.read()
    if not running or text != "before the loop\n" or after_kill != "before the loop\n":
        print("FAILED: --trace file while running %r, after the kill %r (still running: %s)"
              % (text, after_kill, running))
        failures += 1
    else:
        print("ok: the --trace file holds the line while the script runs and after the kill")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
