#!/usr/bin/env python3
"""16.16 and 8.8 forms of filter numbers computed exactly with fractions: prints
the rows of the tables in display_classes_test.cpp.

to 16.16: v x 65536 truncated toward zero, saturated to the signed 32-bit range,
NaN 0; back: raw / 65536. Strength: the stored u16 as a raw 8.8 number saturated
at 32767; back: max(raw, 0).
"""
import math
from fractions import Fraction

SIXTEEN = [8.5, 1.0 / 3.0, -0.1, 0.0, -0.0, 1e-6, -1e-6, 32767.999999, 32768.0, -32768.0, -32768.00001,
           1e20, -1e20, 255.0, 4.0, 5.5e-5]
STRENGTHS = [0, 1, 256, 32767, 32768, 0xFF00, 65535]


def to_fixed16(v):
    if math.isnan(v):
        return 0
    if math.isinf(v):
        return 2147483647 if v > 0 else -2147483648
    t = Fraction(v) * 65536
    n = math.trunc(t)
    return max(-2147483648, min(2147483647, n))


def main():
    print("// value -> raw 16.16 -> value read back")
    for v in SIXTEEN + [math.nan]:
        raw = to_fixed16(v)
        back = Fraction(raw, 65536)
        assert float(back) == back  # exact in a double
        text = "NAN" if math.isnan(v) else repr(v)
        print(f"    {{{text}, {raw}, {float(back)!r}}},")
    print("// stored strength -> raw 8.8 -> strength read back")
    for s in STRENGTHS:
        raw = min(s, 32767)
        print(f"    {{{s}, {raw}, {max(raw, 0)}}},")


if __name__ == "__main__":
    main()
