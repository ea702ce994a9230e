#!/usr/bin/env python3
"""The colour ramp of a gradient, as an independent model for the GPU mesh tests.

Arguments: "rgb" or "linear", then records as ratio:r:g:b:a. Prints the 1,024
ramp bytes in hex. Every step rounds to 32-bit floats, as the renderer computes.
"""
import struct
import sys


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def to_linear(v):
    s = f32(v / 255.0)
    if s <= f32(0.04045):
        return f32(f32(255.0 * s) / f32(12.92))
    return f32(255.0 * f32(f32((s + f32(0.055))) / f32(1.055)) ** 2.4)


def ramp(linear, records):
    if not records:
        return bytes(1024)
    def channels(r):
        c = [float(x) for x in r[1:]]
        if linear:
            c = [to_linear(x) for x in c[:3]] + [c[3]]
        return c
    out = bytearray()
    last = 0
    for j in range(256):
        if last + 1 < len(records) and records[last + 1][0] < j:
            last += 1
        nxt = last + 1 if last + 1 < len(records) else last
        a_ratio, b_ratio = float(records[last][0]), float(records[nxt][0])
        if j <= a_ratio or a_ratio == b_ratio:
            t = 0.0
        elif j > b_ratio:
            t = 1.0
        else:
            t = f32(f32(j - a_ratio) / f32(b_ratio - a_ratio))
        a, b = channels(records[last]), channels(records[nxt])
        for c in range(4):
            v = f32(a[c] + f32(t * f32(b[c] - a[c])))
            out.append(int(min(max(v, 0.0), 255.0)))
    return bytes(out)


def main():
    linear = sys.argv[1] == "linear"
    records = [tuple(int(x) for x in arg.split(":")) for arg in sys.argv[2:]]
    sys.stdout.write(ramp(linear, records).hex())


main()
