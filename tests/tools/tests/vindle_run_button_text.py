#!/usr/bin/env python3
"""A text field inside an AVM1 button binds its variable to the button's parent
clip, through vindle-run: the movie's first frame places a button whose states
show a field bound to "score" with the initial text "7", and a script sets
"lives"; the second frame places a second button whose field is bound to
"lives" and has no text of its own; the third frame's script sets "score".

The trace shows the first field's text written into the main timeline's
variable (the field wins, since "score" did not exist) and nothing written
into the button; the drawn frames show the second field taking the variable's
value (the variable wins) and the first one following the script's write.

    vindle_run_button_text.py RUNNER OUT_DIR
"""
import os
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from vindle_run_text_input import actions, dark_pixels, finish_movie, rect, tag, write_inputs  # noqa: E402


def field(cid, variable, text):
    # DefineEditText: 200 x 30 px, black device text, bound to VARIABLE.
    flags = 0x0004  # HasTextColor
    if text:
        flags |= 0x0080  # HasText
    body = struct.pack("<H", cid) + rect(0, 4000, 0, 600) + struct.pack("<H", flags) + bytes([0, 0, 0, 255])
    body += variable.encode() + b"\0"
    if text:
        body += text.encode() + b"\0"
    return tag(37, body)


def button(cid, child):
    # DefineButton2: one record showing CHILD in every state, the hit area included; no actions.
    rec = bytes([0x0F]) + struct.pack("<HH", child, 1) + bytes([0]) + bytes([0])  # identity matrix, empty cxform
    rec += b"\0"
    return tag(34, struct.pack("<HBH", cid, 0, 0) + rec)


def place(cid, depth, name, ty):
    # PlaceObject2: character, matrix (translate 0, TY twips) and name.
    n = ty.bit_length() + 1
    bits = "00" + format(n, "05b") + format(0, "0%db" % n) + format(ty, "0%db" % n)
    bits += "0" * (-len(bits) % 8)
    matrix = bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))
    return tag(26, bytes([0x02 | 0x04 | 0x20]) + struct.pack("<HH", depth, cid) + matrix + name.encode() + b"\0")


TRACE = ('trace("score=" + score + " lives=" + lives + " b.score=" + b.score + " c.lives=" + c.lives);')


def movie(out_dir):
    frames = field(1, "score", "7") + button(10, 1) + place(10, 1, "b", 0)
    frames += tag(12, actions('lives = "8888888888"; ' + TRACE, out_dir, "first")) + tag(1, b"")
    frames += field(2, "lives", "") + button(11, 2) + place(11, 2, "c", 800)
    frames += tag(12, actions(TRACE, out_dir, "second")) + tag(1, b"")
    frames += tag(12, actions('score = "WWWWWWWWWW"; ' + TRACE, out_dir, "third")) + tag(1, b"")
    return finish_movie(frames, out_dir, 4)


def main():
    runner, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    swf, _ = write_inputs(out, "button_text", movie(out), "")
    trace = os.path.join(out, "trace.txt")
    png = os.path.join(out, "frame-%d.png")
    subprocess.run([runner, swf, "--frames", "4", "--trace", trace, "--png", png], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    got = open(trace).read().splitlines()
    failures = 0
    want = ["score=7 lives=8888888888 b.score=undefined c.lives=undefined",
            "score=7 lives=8888888888 b.score=undefined c.lives=undefined",
            "score=WWWWWWWWWW lives=8888888888 b.score=undefined c.lives=undefined"]
    if got[:3] != want:
        print("traced", got, "expected", want)
        failures += 1
    # The first field (top 30 px) shows "7", then the ten wide letters the script set.
    seven = dark_pixels(png % 1, 0, 0, 200, 30)
    letters = dark_pixels(png % 3, 0, 0, 200, 30)
    if seven == 0 or letters < 4 * seven:
        print("dark pixels of the score field: showing 7", seven, "after the script's write", letters)
        failures += 1
    # The second field (40 px down) is not there in frame 1 and shows the variable's ten digits in frame 2.
    before = dark_pixels(png % 1, 0, 40, 200, 70)
    lives = dark_pixels(png % 2, 0, 40, 200, 70)
    if before != 0 or lives < 4 * seven:
        print("dark pixels of the lives field: before it is placed", before, "once placed", lives)
        failures += 1
    print(f"{3 - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
