#!/usr/bin/env python3
"""Writes the AVM1 button movie of the vindle-run button test.

    button_movie.py out.swf

A 200x200 SWF 6 movie with one frame: a DefineButton2 (id 10) at (50, 50)
pixels whose Up, Over and Down states are 100x100 red, green and blue squares
and whose hit area is a 100x100 square; its actions trace "over", "press",
"release" and "out" on the matching transitions. DefineButtonSound gives it a
short tone (sound 20) on the way from Over to Down.
"""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from swf_writer import movie, square_shape as square, tag, translate as matrix  # noqa: E402,F401


def trace(text):
    s = text.encode() + b'\0'
    return bytes([0x96]) + struct.pack('<H', len(s) + 1) + b'\0' + s + bytes([0x26])


def button():
    rec = b''
    for states, cid in ((1, 1), (2, 2), (4, 3), (8, 4)):
        rec += bytes([states]) + struct.pack('<HH', cid, 1) + bytes([0]) + bytes([0])  # identity matrix, empty cxform
    rec += b'\0'
    blocks = [(0x0001, 'over'), (0x0004, 'press'), (0x0008, 'release'), (0x0002, 'out')]
    acts = b''
    for i, (cond, text) in enumerate(blocks):
        body = trace(text) + b'\0'
        size = 0 if i == len(blocks) - 1 else len(body) + 4
        acts += struct.pack('<HH', size, cond) + body
    return tag(34, struct.pack('<HBH', 10, 0, len(rec) + 2) + rec + acts)


def sound():
    # 0.05 s of a 441 Hz square wave, 22 kHz 16-bit mono PCM.
    samples = b''.join(struct.pack('<h', 8000 if (i // 25) % 2 else -8000) for i in range(1102))
    return tag(14, struct.pack('<HBI', 20, (3 << 4) | (2 << 2) | (1 << 1), 1102) + samples)


def main():
    place = tag(26, struct.pack('<BHH', 0x06, 1, 10) + matrix(1000, 1000))
    tags = (square(1, 2000, (255, 0, 0)) + square(2, 2000, (0, 255, 0)) + square(3, 2000, (0, 0, 255))
            + square(4, 2000, (0, 0, 0)) + sound() + button()
            + tag(17, struct.pack('<H', 10) + struct.pack('<H', 0) + struct.pack('<H', 0)
                  + struct.pack('<HB', 20, 0) + struct.pack('<H', 0))
            + place + tag(1, b'') + tag(0, b''))
    open(sys.argv[1], 'wb').write(movie(6, tags, 4000, 4000, rate=12))


if __name__ == '__main__':
    main()
