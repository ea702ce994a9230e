#!/usr/bin/python3
"""An own model of the CPU inner glow, inner shadow and inner bevel: the
repeated box blur of the shape's alpha on an unbounded plane (zero everywhere
past the bitmap, nothing cut at the shape's bounding box), the shift by whole
pixels and the per-pixel rules, in 32-bit floats with numpy.

    inner_filters_model.py glow  IN OUT W H PASSES BX BY K R G B A FLAGS DX DY
    inner_filters_model.py bevel IN OUT W H PASSES BX BY K HR HG HB HA SR SG SB SA FLAGS DX DY

IN and OUT are W x H premultiplied RGBA bytes. FLAGS are the record's flag
bits (0x80 inner, 0x40 knockout, 0x20 composite source); DX and DY are the
whole-pixel offset: a glow's pixel p reads the blur at p - (DX, DY), a bevel's
reads p + (DX, DY) and p - (DX, DY).
"""
import math
import sys

import numpy as np

F = np.float32


def box_shape(b):
    a = (F(b) - F(1)) * F(0.5)
    c = a - F(1) if a == math.floor(a) else F(math.floor(a))
    e = F(math.floor((a - c) * F(255))) / F(255)
    return int(c), e


def box_step(x, b, axis):
    """One box step along an axis; values past the ends are 0."""
    c, e = box_shape(b)
    inv = F(1) / F(b)
    n = x.shape[axis]
    pad = [(0, 0), (0, 0)]
    pad[axis] = (c + 2, c + 2)
    p = np.pad(x.astype(np.float64), pad)
    cs = np.cumsum(p, axis=axis)
    cs = np.concatenate([np.zeros_like(np.take(cs, [0], axis=axis)), cs], axis=axis)
    idx = np.arange(n) + c + 2  # positions of the outputs in p
    # Sums of whole numbers: exact in doubles, and so in floats.
    s = np.take(cs, idx + c + 1, axis=axis) - np.take(cs, idx - c, axis=axis)
    edges = np.take(p, idx - c - 1, axis=axis) + np.take(p, idx + c + 1, axis=axis)
    v = (edges.astype(F) * e + s.astype(F)) * inv + F(0.001)
    return np.trunc(v).astype(F)


def blur(alpha, passes, bx, by):
    for _ in range(passes):
        if bx > 1.0:
            alpha = box_step(alpha, bx, 1)
        if by > 1.0:
            alpha = box_step(alpha, by, 0)
    return alpha


def clamp01(x):
    return np.minimum(np.maximum(x, F(0)), F(1))


def to_byte(x):
    return np.trunc(np.clip(clamp01(x) * F(255) + F(0.5), 0, 255)).astype(np.uint8)


def shifted(plane, dx, dy):
    """out[y, x] = plane[y - dy, x - dx], 0 outside."""
    h, w = plane.shape
    out = np.zeros_like(plane)
    ys, xs = slice(max(0, dy), min(h, h + dy)), slice(max(0, dx), min(w, w + dx))
    yt, xt = slice(max(0, -dy), min(h, h - dy)), slice(max(0, -dx), min(w, w - dx))
    out[ys, xs] = plane[yt, xt]
    return out


def main():
    kind, src, dst = sys.argv[1], sys.argv[2], sys.argv[3]
    w, h, passes = int(sys.argv[4]), int(sys.argv[5]), int(sys.argv[6])
    bx, by, k = F(sys.argv[7]), F(sys.argv[8]), F(sys.argv[9])
    rest = [int(v) for v in sys.argv[10:]]
    px = np.frombuffer(open(src, "rb").read(), dtype=np.uint8).reshape(h, w, 4)
    # The bitmap with room around it: the blur and the shift see zeros past it.
    room = passes * (int(math.ceil((max(bx, by) - 1) / 2)) + 1) + max(abs(rest[-1]), abs(rest[-2])) + 2
    alpha = np.zeros((h + 2 * room, w + 2 * room), F)
    alpha[room:room + h, room:room + w] = px[:, :, 3].astype(F)
    plane = blur(alpha, passes, bx, by) / F(255)
    S = px.astype(F) / F(255)
    g = S[:, :, 3]
    out = np.empty_like(px)
    if kind == "glow":
        cr, cg, cb, ca, flags, dx, dy = rest
        col = [F(cr) / F(255), F(cg) / F(255), F(cb) / F(255)]
        ca = F(ca) / F(255)
        b = shifted(plane, dx, dy)[room:room + h, room:room + w]
        knockout, composite = flags & 0x40, flags & 0x20
        if knockout or not composite:
            e = (clamp01((F(1) - b) * k) * ca) * g
            for c in range(3):
                out[:, :, c] = to_byte(col[c] * e)
            out[:, :, 3] = to_byte(e)
        else:
            f = clamp01((F(1) - b) * k) * ca
            for c in range(3):
                out[:, :, c] = to_byte((col[c] * f) * g + S[:, :, c] * (F(1) - f))
            out[:, :, 3] = to_byte(g)
    else:
        hl = [F(v) / F(255) for v in rest[0:4]]
        sh = [F(v) / F(255) for v in rest[4:8]]
        flags, dx, dy = rest[8:11]
        ap = shifted(plane, -dx, -dy)[room:room + h, room:room + w]
        am = shifted(plane, dx, dy)[room:room + h, room:room + w]
        hv = clamp01((ap - am) * k)
        sv = clamp01((am - ap) * k)
        E = [hv * (hl[c] * hl[3]) + sv * (sh[c] * sh[3]) for c in range(3)]
        Ea = hv * hl[3] + sv * sh[3]
        knockout = flags & 0x40
        for c in range(3):
            out[:, :, c] = to_byte(E[c] * g if knockout else E[c] * g + S[:, :, c] * (F(1) - Ea))
        out[:, :, 3] = to_byte(Ea * g if knockout else Ea * g + g * (F(1) - Ea))
    open(dst, "wb").write(out.tobytes())


if __name__ == "__main__":
    main()
