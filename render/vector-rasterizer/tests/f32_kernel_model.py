#!/usr/bin/python3
"""numpy float32 model of the high-precision kernel's source-over, mask and
tint operations; writes tests/fixtures/f32_kernel.bin, which the kernel tests
compare against (bit for bit at the portable and SSE4.2 levels).

Every operation is written in the kernel's order, one float32 rounding per
multiply and per add; numpy never fuses them.

Record layout (little endian): u32 op, u32 n (floats of dst), u32 nsrc,
u32 ncov, f32 colour[4], f32 dst[n], f32 src[nsrc], u8 cov[ncov], f32 out[n].
Ops: 0 composite_solid, 1 composite_solid with coverage, 2 composite_buffer,
3 composite_buffer with coverage, 4 apply_mask, 5 tint multiply, 6 tint alpha mask.
"""
import os
import struct

import numpy as np

f32 = np.float32
SCALE = f32(0.003921569)
rng = np.random.default_rng(20261218)


def premultiplied(n_pixels, allow_over=False):
    a = rng.random(n_pixels, dtype=np.float32)
    a[::7] = f32(0)
    a[::5] = f32(1)
    rgb = rng.random((n_pixels, 3), dtype=np.float32) * a[:, None]
    if allow_over:
        rgb[::11] *= f32(1.5)
    return np.concatenate([rgb, a[:, None]], axis=1).astype(np.float32)


def coverage(n_pixels):
    c = rng.integers(0, 256, n_pixels, dtype=np.uint8)
    c[::3] = 255
    c[::4] = 0
    return c


def record(op, dst, src, cov, colour, out):
    b = struct.pack("<4I", op, dst.size, src.size, cov.size)
    b += np.asarray(colour, dtype="<f4").tobytes()
    b += dst.astype("<f4").tobytes() + src.astype("<f4").tobytes() + cov.astype(np.uint8).tobytes()
    b += out.astype("<f4").tobytes()
    return b


def main():
    out = bytearray(b"F32K")
    records = []
    for pixels in (4, 8, 36, 64):
        dst = premultiplied(pixels, allow_over=True)
        src = premultiplied(pixels)
        cov = coverage(pixels)
        colour = premultiplied(1)[0]
        # 0: solid without coverage: p = c + p * (1 - c.a)
        inv = f32(1) - colour[3]
        records.append(record(0, dst, np.zeros(0, f32), np.zeros(0, np.uint8), colour, colour + dst * inv))
        # 1: solid with coverage: p = k*c + p * (1 - k*c.a)
        k = cov.astype(np.float32) * SCALE
        inv = f32(1) - k * colour[3]
        res = k[:, None] * colour[None, :] + dst * inv[:, None]
        records.append(record(1, dst, np.zeros(0, f32), cov, colour, res))
        # 2: buffer without coverage
        inv = f32(1) - src[:, 3]
        records.append(record(2, dst, src, np.zeros(0, np.uint8), [0, 0, 0, 0], src + dst * inv[:, None]))
        # 3: buffer with coverage
        inv = f32(1) - k * src[:, 3]
        res = k[:, None] * src + dst * inv[:, None]
        records.append(record(3, dst, src, cov, [0, 0, 0, 0], res))
        # 4: mask factors
        factors = rng.random((pixels, 4), dtype=np.float32)
        records.append(record(4, dst, factors, np.zeros(0, np.uint8), [0, 0, 0, 0], dst * factors))
        # 5, 6: tints (straight colour, premultiplied first)
        tint = rng.random(4, dtype=np.float32)
        p = np.array([tint[0] * tint[3], tint[1] * tint[3], tint[2] * tint[3], tint[3]], dtype=np.float32)
        records.append(record(5, dst, np.zeros(0, f32), np.zeros(0, np.uint8), tint, dst * p[None, :]))
        records.append(record(6, dst, np.zeros(0, f32), np.zeros(0, np.uint8), tint, dst[:, 3:4] * p[None, :]))
    out += struct.pack("<I", len(records))
    for r in records:
        out += r
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures", "f32_kernel.bin")
    with open(path, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
