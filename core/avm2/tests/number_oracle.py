#!/usr/bin/env python3
"""Writes fixtures/number_oracle.txt: expected results of Number to text, text
to Number and the three comparisons of primitives, from independent oracles.

  tostring  node's String(x) for 1e-6 <= |x| < 1e21 (checked against python's
            repr digits written positionally); python's repr digits in
            exponential form elsewhere (cut to 15 significant digits for
            positive exponents); a python model of the exact free-format digit
            generator for subnormal numbers.
  parse     node's Number(text) for texts of up to 15 digits whose exponent
            needs no power of ten above 10^22 (exact powers, one rounding, so
            any correct reader agrees); glibc strtod (through ctypes) for texts
            of 16 digits and more with a non-negative exponent (one correct
            rounding of the exact digits); a python model of the reader's
            double arithmetic (powers of ten by repeated squaring) elsewhere.
  compare   node's ==, ===, < and >= over a set of primitives on which the
            ECMAScript 3 rules and today's JavaScript agree.

Run: python3 core/avm2/tests/number_oracle.py (node on the PATH). The output is
committed; the tests read it.
"""
import ctypes
import json
import math
import os
import random
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "fixtures", "number_oracle.txt")

rng = random.Random(79)


def bits(x):
    return struct.unpack("<Q", struct.pack("<d", x))[0]


def from_bits(b):
    return struct.unpack("<d", struct.pack("<Q", b))[0]


def esc(text):
    out = []
    for ch in text:
        c = ord(ch)
        if 0x21 <= c < 0x7F and ch != "\\":
            out.append(ch)
        else:
            out.append("\\u%04x" % c)
    return "".join(out) if out else "\\e"


def node(program, payload):
    res = subprocess.run(["node", "-e", program], input=json.dumps(payload), capture_output=True,
                         text=True, check=True)
    return json.loads(res.stdout)


# ---------------------------------------------------------------- ToString

def shortest_repr(m):
    """(digits, exponent) of python's shortest round-trip text: 0.d1d2.. x 10^e."""
    r = repr(m)
    if "e" in r:
        mant, e = r.split("e")
        e = int(e)
    else:
        mant, e = r, 0
    if "." in mant:
        ip, fp = mant.split(".")
    else:
        ip, fp = mant, ""
    digits = (ip + fp).lstrip("0")
    lead = len(ip + fp) - len((ip + fp).lstrip("0"))
    point = len(ip) - lead + e
    digits = digits.rstrip("0") or "0"
    return digits, point


def positional(digits, point):
    if point <= 0:
        return "0." + "0" * (-point) + digits
    if point >= len(digits):
        return digits + "0" * (point - len(digits))
    return digits[:point] + "." + digits[point:]


def generator_digits(x):
    """The free-format digit generator over exact integers (no extra places)."""
    b = bits(abs(x))
    frac = b & ((1 << 52) - 1)
    biased = (b >> 52) & 0x7FF
    if biased > 0:
        f, e = frac | (1 << 52), biased - 1075
        lower_closer = frac == 0 and biased != 1
    else:
        f, e = frac, -1074
        lower_closer = frac & (frac - 1) == 0
    while not f & (1 << 52):
        f <<= 1
        e -= 1
    k = math.ceil(math.log10(abs(x)))
    if e >= 0:
        r, s, mp = f << (e + 2), 4, 1 << (e + 1)
    else:
        r, s, mp = 4 * f, 1 << (2 - e), 2
    mm = mp // 2 if lower_closer else mp
    if k < 0:
        r, mp, mm = r * 10 ** -k, mp * 10 ** -k, mm * 10 ** -k
    else:
        s *= 10 ** k
    while r + mp >= s:
        s *= 10
        k += 1
    while 10 * (r + mp) < s:
        r, mp, mm = r * 10, mp * 10, mm * 10
        k -= 1
    out = []
    while True:
        r, mp, mm = r * 10, mp * 10, mm * 10
        d, r = divmod(r, s)
        low, high = r <= mm, r + mp >= s
        if not low and not high:
            out.append(d)
            continue
        last = d if (low and not high) else d + 1 if (high and not low) else (d if 2 * r < s else d + 1)
        if last == 10:
            while out and out[-1] == 9:
                out.pop()
            if out:
                out[-1] += 1
            else:
                out, k = [1], k + 1
        else:
            out.append(last)
        return out, k


def expected_text_outside(x):
    m = abs(x)
    s = "-" if x < 0 else ""
    if m < 2.2250738585072014e-308:
        d, k = generator_digits(m)
        text = str(d[0]) + ("." + "".join(map(str, d[1:])) if len(d) > 1 else "")
        e = k - 1
        return s + text + ("e+%d" % e if e > 0 else "e%d" % e)
    if m == 2.0 ** 1022 or m == 2.0 ** 1023:
        return s + "1e+308"
    digits, point = shortest_repr(m)
    e = point - 1
    mant = digits[0] + ("." + digits[1:] if len(digits) > 1 else "")
    if e > 0:
        return s + mant[:16] + "e+%d" % e
    return s + mant + "e-%d" % -e


def tostring_cases():
    inside, outside = [], []
    fixed_in = [1e-6, 0.000001, 1e20, 0.1, 0.1 + 0.2, 1.5, -2.5, 123456789012345680000.0,
                999999999999999900000.0, 1e21 - 65536, 4294967295.0, -4294967296.0, 2.0 ** 53,
                2.0 ** 53 + 2, 1 / 3, 2 / 3, 100.0, 1234.5678, 5e-6, 9.999999999999999e-7 * 1.0000000000000002]
    for x in fixed_in:
        (inside if 1e-6 <= abs(x) < 1e21 else outside).append(x)
    for _ in range(600):
        e = rng.uniform(-6, 21)
        x = rng.choice([1, -1]) * 10 ** e
        if rng.random() < 0.3:
            x = float(round(x))
        if 1e-6 <= abs(x) < 1e21:
            inside.append(x)
    outside += [1e21, 1e-7, 1.2345678901234567e-7, 1.2345678901234567e25, 1.7976931348623157e308,
                2.0 ** 1022, -(2.0 ** 1022), 2.0 ** 1023, -(2.0 ** 1023), 2.0 ** 1021, 2.0 ** 1023 * 1.5,
                2.2250738585072014e-308, 5e-324, -5e-324, 2.225073858507201e-308, 1e-323, 1e-310,
                9.999999999999998e-7, 1e100, 1.5e300, 123456789012345678e30, 1e22, 1e23]
    for _ in range(400):
        e = rng.choice([rng.uniform(-307, -6.0001), rng.uniform(21, 308.2)])
        x = rng.choice([1, -1]) * 10 ** e
        if math.isfinite(x):
            outside.append(x)
    for _ in range(150):
        outside.append(from_bits(rng.randrange(1, 1 << 52)) * rng.choice([1, -1]))
    inside += [x for x in outside if 1e-6 <= abs(x) < 1e21]
    outside = [x for x in outside if not 1e-6 <= abs(x) < 1e21]
    for _ in range(150):
        b = rng.randrange(0, 1 << 64)
        x = from_bits(b)
        if math.isfinite(x) and x != 0 and not (1e-6 <= abs(x) < 1e21):
            outside.append(x)
    got = node("""
let d='';process.stdin.on('data',c=>d+=c).on('end',()=>{
  const xs=JSON.parse(d).map(h=>{const b=Buffer.from(h,'hex');return b.readDoubleBE(0);});
  console.log(JSON.stringify(xs.map(x=>String(x))));});""",
               ["%016x" % bits(x) for x in inside])
    lines = []
    for x, text in zip(inside, got):
        digits, point = shortest_repr(abs(x))
        mine = ("-" if x < 0 else "") + positional(digits, point)
        if mine != text:
            sys.exit("node and python disagree on %r: %s / %s" % (x, text, mine))
        lines.append("tostring\t%016x\t%s" % (bits(x), text))
    for x in outside:
        lines.append("tostring\t%016x\t%s" % (bits(x), expected_text_outside(x)))
    return lines


# ---------------------------------------------------------------- parsing

def pow10_squaring(n):
    result, base = 1.0, 10.0
    while n:
        if n & 1:
            result *= base
        n >>= 1
        if n:
            try:
                base *= base
            except OverflowError:
                base = math.inf
    return result


def mul(a, b):
    try:
        return a * b
    except OverflowError:
        return math.inf


def div_pow10(v, k):
    if k <= 307:
        return v / pow10_squaring(k)
    return (v / pow10_squaring(k - 307)) / pow10_squaring(307)


def model(digits, p):
    """The reader's arithmetic: digits (a string) x 10^p."""
    n = int(digits)
    if n == 0:
        return 0.0
    if len(digits) <= 15:
        v = float(n)
        if p > 0:
            return mul(v, pow10_squaring(p))
        if p == 0:
            return v
        return div_pow10(v, -p)
    if p >= 0:
        exact = n * 10 ** p
        return float(exact) if exact < 2 ** 1024 else math.inf
    return div_pow10(float(n), -p)


libc = ctypes.CDLL(None)
libc.strtod.restype = ctypes.c_double
libc.strtod.argtypes = [ctypes.c_char_p, ctypes.POINTER(ctypes.c_char_p)]


def strtod(text):
    return libc.strtod(text.encode(), None)


def number_text(ndigits, point, exp, sign, spaces):
    digits = "".join(rng.choice("0123456789") for _ in range(ndigits))
    if rng.random() < 0.8:
        digits = rng.choice("123456789") + digits[1:]
    if point is None:
        body = digits
        frac = 0
    else:
        body = digits[:point] + "." + digits[point:]
        frac = ndigits - point
    if exp is not None:
        body += rng.choice("eE") + ("+" if exp >= 0 and rng.random() < 0.3 else "") + str(exp)
    text = sign + body
    if spaces:
        text = rng.choice([" ", "\t", "  ", "\n"]) + text + rng.choice(["", " ", "\t\r"])
    return text, digits, (exp or 0) - frac


def parse_cases():
    lines = []
    node_texts = []
    for _ in range(500):
        nd = rng.randint(1, 15)
        point = rng.choice([None, rng.randint(0, nd)])
        frac = 0 if point is None else nd - point
        # The power of ten stays within 10^22 either way.
        exp = rng.choice([None, rng.randint(-22 + frac, 22) if frac <= 22 else None])
        p = (exp or 0) - frac
        if abs(p) > 22:
            continue
        text, _, _ = number_text(nd, point, exp, rng.choice(["", "-", "+"]), rng.random() < 0.3)
        node_texts.append(text)
    got = node("""
let d='';process.stdin.on('data',c=>d+=c).on('end',()=>{
  const out=JSON.parse(d).map(t=>{const b=Buffer.alloc(8);b.writeDoubleBE(Number(t));return b.toString('hex');});
  console.log(JSON.stringify(out));});""", node_texts)
    for text, h in zip(node_texts, got):
        lines.append("parse\tnode\t%s\t%s" % (esc(text), h))
    # Sixteen digits and more, exponent >= 0: one correct rounding.
    for _ in range(300):
        nd = rng.randint(16, 40)
        exp = rng.randint(0, 290 - nd)
        text, digits, p = number_text(nd, None, exp, rng.choice(["", "-"]), False)
        lines.append("parse\tstrtod\t%s\t%016x" % (esc(text), bits(strtod(text))))
    # Everything else follows the reader's double arithmetic.
    for _ in range(400):
        nd = rng.randint(1, 40)
        point = rng.choice([None, rng.randint(0, nd)])
        exp = rng.randint(-340, 320)
        text, digits, p = number_text(nd, point, exp, rng.choice(["", "-"]), False)
        if int(digits) == 0:
            continue
        if len(digits.lstrip("0")) + p > 310 or len(digits.lstrip("0")) + p < -324:
            continue  # the cut-offs are tested by hand
        expected = model(digits, p)
        if text.startswith("-"):
            expected = -expected
        lines.append("parse\tmodel\t%s\t%016x" % (esc(text), bits(expected)))
    return lines


# ---------------------------------------------------------------- comparisons

PRIMITIVES = [
    ("u", None), ("n", None), ("b", True), ("b", False),
    ("d", 0.0), ("d", -0.0), ("d", 1.0), ("d", -1.0), ("d", 1.5), ("d", 2.0), ("d", 10.0), ("d", 9.0),
    ("d", math.nan), ("d", math.inf), ("d", -math.inf), ("d", 4294967296.0), ("d", 2147483647.0),
    ("s", ""), ("s", " "), ("s", "0"), ("s", "1"), ("s", "1.0"), ("s", "1.5"), ("s", "10"), ("s", "9"),
    ("s", "a"), ("s", "ab"), ("s", "b"), ("s", "abc"), ("s", " 1 "), ("s", "0x10"), ("s", "16"),
    ("s", "Infinity"), ("s", "-Infinity"), ("s", "NaN"), ("s", "1e3"), ("s", "1000"), ("s", "true"),
    ("s", "\u00e9"), ("s", "\u0100"), ("s", "\u00ff"),
]


def compare_cases():
    def js(kind, v):
        if kind == "u":
            return "undefined"
        if kind == "n":
            return "null"
        if kind == "b":
            return "true" if v else "false"
        if kind == "d":
            return "NaN" if math.isnan(v) else ("-0" if v == 0 and math.copysign(1, v) < 0 else repr(v).replace("inf", "Infinity"))
        return json.dumps(v)

    vals = "[" + ",".join(js(k, v) for k, v in PRIMITIVES) + "]"
    got = node("""
let d='';process.stdin.on('data',c=>d+=c).on('end',()=>{
  const v=%s;const out=[];
  for(const x of v)for(const y of v)out.push([x==y,x===y,x<y,x>=y].map(b=>b?1:0).join(''));
  console.log(JSON.stringify(out));});""" % vals, [])

    def field(kind, v):
        if kind in "un":
            return kind
        if kind == "b":
            return "b:" + ("1" if v else "0")
        if kind == "d":
            return "d:%016x" % bits(v)
        return "s:" + esc(v)

    lines = []
    i = 0
    for kx, vx in PRIMITIVES:
        for ky, vy in PRIMITIVES:
            lines.append("compare\t%s\t%s\t%s" % (field(kx, vx), field(ky, vy), got[i]))
            i += 1
    return lines


def main():
    lines = ["# Generated by number_oracle.py; do not edit."]
    lines += tostring_cases()
    lines += parse_cases()
    lines += compare_cases()
    with open(OUT, "w") as f:
        f.write("\n".join(lines) + "\n")
    print("%d lines -> %s" % (len(lines), OUT))


if __name__ == "__main__":
    main()
