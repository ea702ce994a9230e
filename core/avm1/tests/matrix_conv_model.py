#!/usr/bin/env python3
"""The gradient-box and six-number matrix conversions in numpy float32: prints the
rows of the table in matrix_conv_test.cpp (hex floats, twips as integers).

Single precision throughout: w, h and r rounded to float32, sin and cos of the
float32 angle rounded to float32, every product and quotient in float32.
"""
import math

import numpy as np

BOXES = [
    (100.0, 50.0, 0.0, 10.0, 20.0),
    (200.0, 100.0, math.pi / 4, 0.0, 0.0),
    (33.3, 77.7, 1.0, -5.5, 3.25),
    (-100.0, 50.0, 3.14159, 0.05, 0.075),
    (1e10, 1.0, -2.5, 1e9, 0.0),
    (640.0, 480.0, 100.0, -1e12, 1e-3),
    (0.1, 0.2, 0.3, 0.4, 0.5),
]

SIX = [
    (1.0, 0.0, 0.0, 1.0, 0.0, 0.0),
    (0.1, -0.2, 1e40, -1e40, 12.34, -0.025),
    (3.4028235677973366e38, 1.0000000596046448, 2.0, 0.5, 107374182.4, -107374182.45),
    (float("nan"), float("inf"), -0.0, 1e-50, float("nan"), float("-inf")),
]


def twips(v):
    v = float(v) * 20.0
    if math.isnan(v):
        return 0
    if v >= 2147483647.0:
        return 2147483647
    if v <= -2147483648.0:
        return -2147483648
    return int(v)  # toward zero


def wrap32(v):
    v &= 0xFFFFFFFF
    return v - (1 << 32) if v >= 1 << 31 else v


def f32(v):
    with np.errstate(over="ignore"):
        return np.float32(v)


def hexf(x):
    x = float(x)
    if math.isnan(x):
        return "NAN"
    if math.isinf(x):
        return "INFINITY" if x > 0 else "-INFINITY"
    return x.hex() + "f"


def box(w, h, r, x, y):
    W, H, R = f32(w), f32(h), f32(r)
    S = np.float32(math.sin(float(R)))
    C = np.float32(math.cos(float(R)))
    k = np.float32(1638.4)
    sx = W / k
    sy = H / k
    a = C * sx
    b = S * sy
    c = -S * sx
    d = C * sy
    tx = wrap32(twips(x) + twips(W * np.float32(0.5)))
    ty = wrap32(twips(y) + twips(H * np.float32(0.5)))
    return a, b, c, d, tx, ty


def main():
    print("// gradient boxes: w, h, r, x, y -> a, b, c, d, tx, ty")
    for row in BOXES:
        a, b, c, d, tx, ty = box(*row)
        ins = ", ".join(repr(v) for v in row)
        print(f"    {{{{{ins}}}, {hexf(a)}, {hexf(b)}, {hexf(c)}, {hexf(d)}, {tx}, {ty}}},")
    print("// six numbers: a, b, c, d, tx, ty -> a, b, c, d, tx, ty")
    for row in SIX:
        m = [f32(v) for v in row[:4]]
        ins = ", ".join(("NAN" if math.isnan(v) else ("INFINITY" if v == math.inf else "-INFINITY" if v == -math.inf else repr(v))) for v in row)
        print(f"    {{{{{ins}}}, {', '.join(hexf(v) for v in m)}, {twips(row[4])}, {twips(row[5])}}},")


if __name__ == "__main__":
    main()
