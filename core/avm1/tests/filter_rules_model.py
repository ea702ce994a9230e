#!/usr/bin/env python3
"""A model of the AVM1 filter classes' number rules (clamps, truncation, ToInt32
and ToUint32 wrapping, 1/256 strengths, alpha bytes, angles kept in radians,
single-precision floats), written from their description, and the check
programs that compare a movie's filter objects against it.

    filter_rules_model.py VERSION     prints the check program for SWF VERSION

A check program sets each property to each input and compares what the getter
gives with the model's value: NaN with NaN, zero with positive zero (a getter
never gives -0), anything else with ==. Code of SWF 8 uses the properties; code
of SWF 7, which does not see them, calls the same natives through ASnative.
Each mismatch is traced; the program ends by tracing "done".
"""
import math
import random
import struct
import sys

NAN = float("nan")
INF = float("inf")


def to_uint32(n):
    if not math.isfinite(n):
        return 0
    return int(math.trunc(n)) % (1 << 32)


def to_int32(n):
    u = to_uint32(n)
    return u - (1 << 32) if u >= (1 << 31) else u


def clamp(v, lo, hi):
    return min(max(v, lo), hi)


def trunc_sat(v, lo, hi):
    if math.isnan(v):
        return 0
    return int(math.trunc(clamp(v, lo, hi)))


def f32(v):
    try:
        return struct.unpack("<f", struct.pack("<f", v))[0]
    except OverflowError:
        return math.copysign(INF, v)


# ---- the rules: what a getter gives after the setter took n ----

def blur(n):
    return n if math.isnan(n) else clamp(n, 0.0, 255.0)


def gradient_blur(n):
    return 0.0 if math.isnan(n) else min(max(n, 0.0), 255.0)


def quality(n):
    return clamp(to_int32(n), 0, 15)


def strength(n):
    return min(trunc_sat(n * 256.0, 0, 65535), 0xFF00) / 256.0


def alpha(n):
    return trunc_sat(n * 255.0, 0, 255) / 255.0


def unit_alpha(n):
    return trunc_sat((0.0 if math.isnan(n) else clamp(n, 0.0, 1.0)) * 255.0, 0, 255) / 255.0


def gradient_alpha(n):
    if not math.isfinite(n):
        return 1.0
    return trunc_sat(n * 255.0 + 0.5, 0, 255) / 255.0


def ratio(n):
    return clamp(to_int32(n), 0, 255)


def angle(n):
    if not math.isfinite(n):
        return NAN
    return math.fmod(n, 360.0) * 0.017453292519943295 * 57.29577951308232


def color(n):
    return to_uint32(n) & 0xFFFFFF


def component(n):
    return to_int32(to_uint32(n))


def scale(n):
    return f32(-65535.0 if math.isnan(n) else min(max(n, -65535.0), 65535.0))


def number(n):
    return n


# (class path, property, ASnative group, getter index, rule, set-up before each check)
PROPS = [
    ("BlurFilter", "blurX", 1102, 1, blur, ""),
    ("BlurFilter", "quality", 1102, 5, quality, ""),
    ("GlowFilter", "strength", 1103, 15, strength, ""),
    ("GlowFilter", "alpha", 1103, 3, alpha, ""),
    ("GlowFilter", "color", 1103, 1, color, ""),
    ("DropShadowFilter", "angle", 1101, 3, angle, ""),
    ("DropShadowFilter", "distance", 1101, 1, number, ""),
    ("BevelFilter", "shadowAlpha", 1107, 11, alpha, ""),
    ("GradientGlowFilter", "blurY", 1108, 13, gradient_blur, ""),
    ("GradientBevelFilter", "strength", 1108, 17, strength, ""),
    ("ConvolutionFilter", "divisor", 1109, 7, f32, ""),
    ("ConvolutionFilter", "matrixX", 1109, 1, quality, ""),
    ("ConvolutionFilter", "alpha", 1109, 17, unit_alpha, ""),
    ("DisplacementMapFilter", "componentX", 1111, 5, component, ""),
    ("DisplacementMapFilter", "scaleY", 1111, 11, scale, ""),
]
# Gradient list elements: the list property, its ASnative getter, the rule.
LISTS = [("alphas", 7, gradient_alpha), ("ratios", 9, ratio)]

SPECIAL = [0.0, -0.0, 0.5, -0.5, 1.0, 1.5, 2.5, -1.0, 0.999, 1.999, 1.0 / 255, 0.5 / 255, 127.5 / 255, 254.5 / 255,
           255.0, 255.5, 256.0, 300.0, -300.0, 359.0, 360.0, 405.0, -90.0, 30.0, -720.5, 1e6, -1e6, 65535.0, 65536.0,
           2147483647.0, 2147483648.0, 4294967295.0, 4294967296.0, 4294967297.0, -2147483649.0, 1e20, -1e20,
           1e300, 3.4028235e38, 3.4028236e38, 1e-300, NAN, INF, -INF, 0x12345678, -1.0 / 256, 127.99609375]


def inputs(seed):
    r = random.Random(seed)
    out = list(SPECIAL)
    for _ in range(40):
        out.append(r.uniform(-1000, 1000))
        out.append(r.uniform(-2, 2))
        out.append(float(r.randint(-(1 << 33), 1 << 33)))
        out.append(r.uniform(0, 1))
    return out


def js(v):
    if math.isnan(v):
        return "NaN"
    if math.isinf(v):
        return "Infinity" if v > 0 else "-Infinity"
    if v == 0 and math.copysign(1, v) < 0:
        return "(-0)"
    return "(" + repr(v) + ")"


def program(version, seed=56):
    lines = [
        "function same(got, want) {",
        "  if (want != want) return got != got;",
        "  if (want == 0) return got == 0 && 1 / got > 0;",
        "  return got == want;",
        "}",
        "var bad = 0;",
    ]
    values = inputs(seed)
    if version >= 8:
        lines.append("function put(f, name, g, v) { f[name] = v; }")
        lines.append("function read(f, name, g) { return f[name]; }")
        lines.append("function make(cls, c) { return new flash.filters[cls](); }")
    else:
        # Code below SWF 8 sees neither `flash` nor the properties: the
        # ASnative dispatchers construct and convert alike.
        lines.append("function put(f, name, g, v) { ASnative(g >> 16, (g & 0xFFFF) + 1).call(f, v); }")
        lines.append("function read(f, name, g) { return ASnative(g >> 16, g & 0xFFFF).call(f); }")
        lines.append("function make(cls, c) { var o = {}; o.m = ASnative(c >> 16, c & 0xFFFF); o.m(); return o; }")
    for cls, prop, group, getter, rule, _ in PROPS:
        key = (group << 16) | getter
        ctor = (group << 16) | (1000 if cls == "GradientBevelFilter" else 0)
        lines.append(f"var f = make(\"{cls}\", {ctor});")
        for v in values:
            want = rule(v)
            lines.append(f"put(f, \"{prop}\", {key}, {js(v)}); var got = read(f, \"{prop}\", {key});")
            lines.append(f"if (!same(got, {js(float(want))})) {{ bad++; trace(\"{cls}.{prop} \" + {js(v)} + \" gives \" + got); }}")
    for prop, getter, rule in LISTS:
        key = (1108 << 16) | getter
        lines.append(f"var g = make(\"GradientGlowFilter\", {1108 << 16});")
        lines.append(f"put(g, \"colors\", {(1108 << 16) | 5}, [0xFF0000]);")
        for v in values:
            want = rule(v)
            lines.append(f"put(g, \"{prop}\", {key}, [{js(v)}]); var got = read(g, \"{prop}\", {key})[0];")
            lines.append(f"if (!same(got, {js(float(want))})) {{ bad++; trace(\"{prop} \" + {js(v)} + \" gives \" + got); }}")
    lines.append("trace(bad == 0 ? \"done\" : bad + \" mismatches\");")
    return "\n".join(lines) + "\n"


if __name__ == "__main__":
    sys.stdout.write(program(int(sys.argv[1])))
