#!/usr/bin/env python3
"""Writes examples/sample.swf: a small animated vector movie with no scripts.

A red square turns about the middle of the stage, a circle with a radial
gradient moves from side to side, and a green triangle grows and shrinks, over
48 frames at 24 frames per second on a 550x400 stage. The file is a zlib-
compressed SWF of version 8, written here tag by tag so that anyone can see
exactly what it holds.

usage: python3 examples/make-sample.py [output.swf]
"""
import math
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "tools"))
from swf_writer import Bits, swf_file, tag  # noqa: E402

TWIPS = 20


def sbits(*values):
    """Bits needed to hold every value as a signed field."""
    n = 1
    for v in values:
        while not (-(1 << (n - 1)) <= v < (1 << (n - 1))):
            n += 1
    return n


def rect(xmin, xmax, ymin, ymax):
    b = Bits()
    n = sbits(xmin, xmax, ymin, ymax)
    b.u(n, 5)
    for v in (xmin, xmax, ymin, ymax):
        b.s(v, n)
    return b.data()


def matrix(tx=0, ty=0, scale=None, rotate=None):
    """scale: (sx, sy), rotate: (r0, r1) as floats; tx, ty in twips."""
    b = Bits()
    if scale:
        vals = [round(s * 65536) for s in scale]
        n = sbits(*vals)
        b.u(1, 1)
        b.u(n, 5)
        for v in vals:
            b.s(v, n)
    else:
        b.u(0, 1)
    if rotate:
        vals = [round(r * 65536) for r in rotate]
        n = sbits(*vals)
        b.u(1, 1)
        b.u(n, 5)
        for v in vals:
            b.s(v, n)
    else:
        b.u(0, 1)
    n = sbits(tx, ty) if (tx or ty) else 0
    b.u(n, 5)
    b.s(tx, n)
    b.s(ty, n)
    return b.data()


def shape(char_id, bounds, fills, lines, path):
    """path: list of ('move', x, y) / ('line', dx, dy) / ('curve', cx, cy, ax, ay), all in twips;
    the shape is filled with fill style 1 and outlined with line style 1 when given."""
    body = struct.pack("<H", char_id) + rect(*bounds)
    body += bytes([len(fills)]) + b"".join(fills)
    body += bytes([len(lines)]) + b"".join(lines)
    b = Bits()
    fill_bits = 1 if fills else 0
    line_bits = 1 if lines else 0
    b.u(fill_bits, 4)
    b.u(line_bits, 4)
    first = True
    for op in path:
        if op[0] == "move":
            # Style change: new position, and on the first one the styles.
            b.u(0, 1)
            b.u(0, 1)  # new styles
            b.u(1 if (first and lines) else 0, 1)  # line style
            b.u(1 if (first and fills) else 0, 1)  # fill style 1
            b.u(0, 1)  # fill style 0
            b.u(1, 1)  # move to
            n = sbits(op[1], op[2])
            b.u(n, 5)
            b.s(op[1], n)
            b.s(op[2], n)
            if first and fills:
                b.u(1, fill_bits)
            if first and lines:
                b.u(1, line_bits)
            first = False
        elif op[0] == "line":
            n = max(sbits(op[1], op[2]), 2)
            b.u(1, 1)
            b.u(1, 1)
            b.u(n - 2, 4)
            b.u(1, 1)  # general line
            b.s(op[1], n)
            b.s(op[2], n)
        else:
            n = max(sbits(*op[1:]), 2)
            b.u(1, 1)
            b.u(0, 1)
            b.u(n - 2, 4)
            for v in op[1:]:
                b.s(v, n)
    b.u(0, 6)  # end of shape
    body += b.data()
    return tag(2, body)


def solid(r, g, bl):
    return bytes([0x00, r, g, bl])


def radial(stops):
    # The gradient square spans -16384..16384 twips; scale it down to a 60 px radius.
    s = 60 * TWIPS * 2 / 32768.0
    g = bytes([len(stops)]) + b"".join(bytes([ratio, r, gr, bl]) for ratio, (r, gr, bl) in stops)
    return bytes([0x12]) + matrix(scale=(s, s)) + g


def line_style(width_px, r, g, bl):
    return struct.pack("<H", round(width_px * TWIPS)) + bytes([r, g, bl])


def place(depth, char_id, mat, move):
    flags = 0x04 | (0x01 if move else 0x02)
    body = bytes([flags]) + struct.pack("<H", depth)
    if not move:
        body += struct.pack("<H", char_id)
    return tag(26, body + mat)


def circle_path(radius):
    ops = [("move", radius, 0)]
    segs = 8
    x, y = radius, 0
    for i in range(1, segs + 1):
        a0 = 2 * math.pi * (i - 1) / segs
        a1 = 2 * math.pi * i / segs
        am = (a0 + a1) / 2
        cr = radius / math.cos(math.pi / segs)
        cx, cy = round(cr * math.cos(am)), round(cr * math.sin(am))
        ax, ay = round(radius * math.cos(a1)), round(radius * math.sin(a1))
        ops.append(("curve", cx - x, cy - y, ax - cx, ay - cy))
        x, y = ax, ay
    return ops


def main():
    out_path = sys.argv[1] if len(sys.argv) > 1 else "examples/sample.swf"
    width, height, frames = 550, 400, 48
    tags = [tag(9, bytes([0xF4, 0xF1, 0xE6]))]  # background colour

    h = 50 * TWIPS
    tags.append(shape(1, (-h - 40, h + 40, -h - 40, h + 40),
                      [solid(0xD0, 0x30, 0x30)], [line_style(3, 0x20, 0x20, 0x20)],
                      [("move", -h, -h), ("line", 2 * h, 0), ("line", 0, 2 * h),
                       ("line", -2 * h, 0), ("line", 0, -2 * h)]))
    r = 60 * TWIPS
    tags.append(shape(2, (-r, r, -r, r),
                      [radial([(0, (0xFF, 0xFF, 0xA0)), (255, (0x20, 0x60, 0xC0))])], [],
                      circle_path(r)))
    t = 40 * TWIPS
    tags.append(shape(3, (-t, t, -t, t),
                      [solid(0x30, 0xA0, 0x50)], [line_style(2, 0x10, 0x40, 0x20)],
                      [("move", 0, -t), ("line", t, 2 * t), ("line", -2 * t, 0), ("line", t, -2 * t)]))

    for f in range(frames):
        phase = f / frames
        a = 2 * math.pi * phase
        c, s = math.cos(a), math.sin(a)
        sq = matrix(275 * TWIPS, 200 * TWIPS, scale=(c, c), rotate=(s, -s))
        ci = matrix(round((100 + 350 * (0.5 - 0.5 * math.cos(a))) * TWIPS), 320 * TWIPS)
        k = 0.6 + 0.4 * math.sin(a)
        tr = matrix(460 * TWIPS, 90 * TWIPS, scale=(k, k))
        first = f == 0
        tags.append(place(1, 1, sq, not first))
        tags.append(place(2, 2, ci, not first))
        tags.append(place(3, 3, tr, not first))
        tags.append(tag(1, b""))  # show frame
    tags.append(tag(0, b""))

    body = rect(0, width * TWIPS, 0, height * TWIPS) + struct.pack("<HH", 24 << 8, frames) + b"".join(tags)
    total = 8 + len(body)
    data = swf_file(8, body, b"CWS")
    with open(out_path, "wb") as fh:
        fh.write(data)
    print(f"wrote {out_path}: {len(data)} bytes, {frames} frames, {total} bytes uncompressed")


if __name__ == "__main__":
    main()
