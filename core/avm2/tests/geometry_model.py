#!/usr/bin/env python3
"""The conversions of flash.geom Matrix and ColorTransform objects to the render
model and back, modelled independently: prints the rows of the tables in
geometry_test.cpp.

Matrix: a, b, c, d rounded to numpy float32 (overflow to an infinity), tx and ty
in twips: pixels times 20 truncated toward zero, saturated to the signed 32-bit
range, NaN 0; read back as the float32 widened and twips / 20 (exact fractions
rounded once to a double).
ColorTransform: multipliers times 256, offsets as given, truncated toward zero
and saturated to the signed 16-bit range, NaN 0; read back as multiplier / 256.
"""
import math
import warnings
from fractions import Fraction

import numpy as np

MATRICES = [
    (0.1, -0.2, 1e40, -1e40, 10.07, -0.025),
    (3.4028235677973366e38, 1.0000000596046448, 2.0, 0.5, 107374182.4, -107374182.45),
    (float("nan"), float("inf"), -0.0, 1e-50, float("nan"), float("-inf")),
    (1.0, 0.0, 0.0, 1.0, 1e12, -33.333),
]

COLOR_TRANSFORMS = [
    (0.5, 1000.0, -1000.0, float("nan"), 300.7, -40000.0, float("nan"), -0.9),
    (1.0, 0.999, -0.0039, 127.99, 32767.9, 40000.0, -32768.5, 12.5),
]


def saturate(v, lo, hi):
    if math.isnan(v):
        return 0
    if v <= lo:
        return lo
    if v >= hi:
        return hi
    return math.trunc(v)


def twips(v):
    return saturate(v * 20.0, -(2**31), 2**31 - 1)


def f32(v):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return float(np.float32(v))


def hexf(v):
    if math.isnan(v):
        return "NAN"
    if math.isinf(v):
        return "INFINITY" if v > 0 else "-INFINITY"
    return float.hex(v) + "f"


def main():
    print("// object_to_matrix: in, a, b, c, d, tx, ty, tx read back")
    for m in MATRICES:
        a, b, c, d = (f32(x) for x in m[:4])
        tx, ty = twips(m[4]), twips(m[5])
        back = float(Fraction(tx, 20))
        ins = ", ".join(repr(x) if math.isfinite(x) else hexf(x).rstrip("f") for x in m)
        print(f"{{{{{ins}}}, {hexf(a)}, {hexf(b)}, {hexf(c)}, {hexf(d)}, {tx}, {ty}, {back!r}}},")
    print("// object_to_color_transform: in, multipliers (8.8), offsets, red multiplier read back")
    for ct in COLOR_TRANSFORMS:
        mults = [saturate(x * 256.0, -32768, 32767) for x in ct[:4]]
        offs = [saturate(x, -32768, 32767) for x in ct[4:]]
        ins = ", ".join(repr(x) if math.isfinite(x) else "NAN" for x in ct)
        print(f"{{{{{ins}}}, {{{', '.join(map(str, mults))}}}, {{{', '.join(map(str, offs))}}}, "
              f"{float(Fraction(mults[0], 256))!r}}},")


if __name__ == "__main__":
    main()
