#!/usr/bin/env python3
"""Plays fixtures/input_listeners.js (compiled by js2avm1) with vindle-run and the
host events of fixtures/input_events.txt, and checks that the movie's Key and
Mouse listeners trace them in order; a malformed events file is refused with
the line named, and the inline --input form still works beside it.

    vindle_run_input.py RUNNER OUT_DIR
"""
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
TOOLS = os.path.dirname(HERE)

EXPECTED = """ready
mouseMove
mouseDown
mouseMove
mouseUp
keyDown 65 97
keyUp 65
keyDown 32 32
keyDown 65 65
keyUp 32
keyUp 65
mouseWheel 2
mouseWheel -3
"""


def main():
    runner, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    swf = os.path.join(out, "input_listeners.swf")
    subprocess.run([sys.executable, os.path.join(TOOLS, "js2avm1"), os.path.join(HERE, "fixtures", "input_listeners.js"),
                    "--swf", "6", "-o", swf], check=True)
    trace = os.path.join(out, "trace.txt")
    events = os.path.join(HERE, "fixtures", "input_events.txt")
    subprocess.run([runner, swf, "--frames", "6", "--input", events, "--trace", trace], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    got = open(trace).read()
    failures = 0
    if got != EXPECTED:
        print("events file: traced\n" + got + "expected\n" + EXPECTED)
        failures += 1

    # The inline form beside a file: the inline press comes first in its frame.
    trace2 = os.path.join(out, "trace2.txt")
    subprocess.run([runner, swf, "--frames", "3", "--input", "2:5,5:down", "--input", events, "--trace", trace2],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    got2 = open(trace2).read().splitlines()
    if got2[:3] != ["ready", "mouseDown", "mouseMove"]:
        print("inline and file: traced", got2)
        failures += 1

    bad = os.path.join(out, "bad.txt")
    with open(bad, "w") as f:
        f.write("2 move 1 1\n2 jump 3\n")
    r = subprocess.run([runner, swf, "--frames", "1", "--input", bad], capture_output=True, text=True)
    if r.returncode != 2 or "line 2: unknown event \"jump\"" not in r.stderr:
        print("bad file: exit", r.returncode, r.stderr)
        failures += 1
    print(f"{3 - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
