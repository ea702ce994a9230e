#!/usr/bin/env python3
"""Composes text into an input field with vindle-run: the movie of
vindle_run_text_input.py (an editable field bound to "score", traced each
frame); the events file clicks into the field, shows an input method's
composition, ends it with an empty preedit and commits its result (as a host
does), then types after it. The variable follows the committed text, not the
composition, and the composition in progress is drawn in the field.

    vindle_run_ime_input.py RUNNER OUT_DIR
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from vindle_run_text_input import dark_pixels, movie, write_inputs  # noqa: E402


def main():
    runner, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    swf, events = write_inputs(out, "ime_input", movie(out),
                               "2 move 50 15\n2 down 50 15\n2 up 50 15\n"
                               "3 preedit-cursor 0 5 nihon\n"
                               "4 preedit\n"
                               "4 commit \u65e5\u672c\n"
                               "5 text !\n")
    trace = os.path.join(out, "trace.txt")
    png = os.path.join(out, "frame-%d.png")
    subprocess.run([runner, swf, "--frames", "7", "--input", events, "--trace", trace, "--png", png], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    got = open(trace, encoding="utf-8").read().splitlines()
    failures = 0
    want = ["score=", "score=", "score=", "score=\u65e5\u672c", "score=\u65e5\u672c!", "score=\u65e5\u672c!"]
    if got[:6] != want:
        print("traced", got, "expected", want)
        failures += 1
    # Inside the border: nothing before the composition, the composition after.
    before = dark_pixels(png % 2, 4, 4, 196, 26)
    composing = dark_pixels(png % 3, 4, 4, 196, 26)
    if before != 0 or composing < 20:
        print("dark pixels inside the field: before", before, "composing", composing)
        failures += 1
    print(f"{2 - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
