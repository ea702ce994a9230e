#!/usr/bin/env python3
"""Writes the seeds of the font_tags fuzz target: a selector byte (0 DefineFont,
1 DefineFont2, 2 DefineFont3, 3 DefineFont4 font data, 4 a host's DefineFont3)
followed by a tag body.

Run: python3 core/fuzz/make-font-tag-seeds.py
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus", "font_tags")


def compact_font(name=b"Seed", codes=(0x41, 0x56), kerning=((0x41, 0x56, -100),)):
    n = len(codes)
    shapes = [bytes([0x10, 0x00])] * n
    offsets, at = [], 4 * n + 4
    for s in shapes:
        offsets.append(at)
        at += len(s)
    body = struct.pack("<HBBB", 1, 0x80 | 0x08 | 0x04, 0, len(name)) + name + struct.pack("<H", n)
    body += b"".join(struct.pack("<I", o) for o in offsets) + struct.pack("<I", at)
    body += b"".join(shapes) + b"".join(struct.pack("<H", c) for c in codes)
    body += struct.pack("<HHh", 900, 200, 10) + b"".join(struct.pack("<h", 500) for _ in codes)
    body += bytes(n)  # empty bounds
    body += struct.pack("<H", len(kerning)) + b"".join(struct.pack("<HHh", *k) for k in kerning)
    return body


def main():
    os.makedirs(OUT, exist_ok=True)
    seeds = {
        "define_font_1": bytes([0]) + struct.pack("<HHH", 3, 4, 5) + bytes([0x10, 0, 0x10, 0]),
        "define_font_2": bytes([1]) + compact_font(),
        "define_font_3": bytes([2]) + compact_font(codes=(0x41, 0x56, 0xD834)),
        "host_font_3": bytes([4]) + compact_font(name=b"Host"),
    }
    with open(os.path.join(HERE, "corpus", "font_file", "dejavu_sans_av.ttf"), "rb") as f:
        seeds["define_font_4"] = bytes([3]) + f.read()
    for name, data in seeds.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
