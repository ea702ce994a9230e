#!/usr/bin/env python3
"""Rows of graphics_test.cpp: the twips of Graphics coordinates and the
command tables of the rounded shapes, computed with Python's own doubles,
round() (ties to even) and fractions for the exact ties.

Run: python3 core/avm2/tests/graphics_model.py
"""
from fractions import Fraction
import math

S = 0.7071067811865476
T = 0.4142135623730951
T2 = 0.41421356237309503
Z = 6.123233995736766e-17


def twips(v):
    p = v * 20.0
    if math.isnan(p):
        return 0
    if p == math.inf or p >= 2147483647:
        return 2147483647
    if p == -math.inf or p <= -2147483648:
        return -2147483648
    # The double product is rounded, not the exact one: -0.025 * 20 is the
    # tie -0.5 in doubles (giving 0) although the exact product is below it.
    return round(p)


def nan_min(r, most):
    if math.isnan(r):
        return most
    if math.isnan(most):
        return r
    return min(r, most)


def round_rect(x, y, w, h, tl, tr, bl, br):
    def corner(r, right, bottom):
        rx = nan_min(r[0], w * 0.5)
        ry = nan_min(r[1], h * 0.5)
        cx = (x + w) - rx if right else x + rx
        cy = (y + h) - ry if bottom else y + ry
        return (cx, cy, rx, ry)

    c_tl, c_tr, c_bl, c_br = corner(tl, False, False), corner(tr, True, False), corner(bl, False, True), corner(br, True, True)

    def at(c, kx, ky):
        return (twips(c[0] + c[2] * kx), twips(c[1] + c[3] * ky))

    start = at(c_br, S, S)
    return [
        ("M", start), ("C", at(c_br, T, 1), at(c_br, Z, 1)), ("L", at(c_bl, Z, 1)),
        ("C", at(c_bl, -T, 1), at(c_bl, -S, S)), ("C", at(c_bl, -1, T2), at(c_bl, -1, 0)),
        ("L", at(c_tl, -1, -0.0)), ("C", at(c_tl, -1, -T2), at(c_tl, -S, -S)),
        ("C", at(c_tl, -T, -1), at(c_tl, -Z, -1)), ("L", at(c_tr, Z, -1)),
        ("C", at(c_tr, T, -1), at(c_tr, S, -S)), ("C", at(c_tr, 1, -T2), at(c_tr, 1, -0.0)),
        ("L", at(c_br, 1, 0)), ("C", at(c_br, 1, T2), start),
    ]


def emit(name, cmds):
    print(f"// {name}")
    for c in cmds:
        pts = ", ".join(f"{{{p[0]}, {p[1]}}}" for p in c[1:])
        print(f"{{'{c[0]}', {{{pts}}}}},")


for v in [0.125, 0.375, 1e10, -1e10, float('nan'), 2.475, -0.025, 0.05, 107374182.35, 107374182.4]:
    exact = Fraction(v) * 20 if not math.isnan(v) else None
    print(f"{{{v!r}, {twips(v)}}},  // exact product {float(exact) if exact is not None else 'nan'}")
r = (50.0, 50.0)
emit("drawCircle(100, 100, 50)", round_rect(50.0, 50.0, 100.0, 100.0, r, r, r, r))
h = (100.0, 100.0)  # ellipseWidth 200 halved; ellipseHeight defaults to it
emit("drawRoundRect(0, 0, 100, 40, 200)", round_rect(0.0, 0.0, 100.0, 40.0, h, h, h, h))
emit("drawRoundRectComplex(10, 20, 100, 50, 5, 10, 15, 20)",
     round_rect(10.0, 20.0, 100.0, 50.0, (5.0, 5.0), (10.0, 10.0), (15.0, 15.0), (20.0, 20.0)))
e = (33.3 * 0.5, 17.7 * 0.5)
emit("drawEllipse(1.5, 2.25, 33.3, 17.7)", round_rect(1.5, 2.25, 33.3, 17.7, e, e, e, e))
