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
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from vindle_run_text_input import check_typing  # noqa: E402


def main():
    runner, out = sys.argv[1], sys.argv[2]
    return check_typing(runner, out, "ime_input",
                        "2 move 50 15\n2 down 50 15\n2 up 50 15\n"
                        "3 preedit-cursor 0 5 nihon\n"
                        "4 preedit\n"
                        "4 commit \u65e5\u672c\n"
                        "5 text !\n",
                        ["score=", "score=", "score=", "score=\u65e5\u672c", "score=\u65e5\u672c!",
                         "score=\u65e5\u672c!"], 2, 3)


if __name__ == "__main__":
    sys.exit(main())
