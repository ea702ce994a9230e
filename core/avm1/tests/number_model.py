#!/usr/bin/env python3
"""A model of the AVM1 number text algorithms (15-digit formatting, digit-summing
parser), written from their description independently of the C++ code, used as the
oracle of the number tests.

    number_model.py format-cases N SEED OUT    random doubles and their text
    number_model.py parse-cases N SEED OUT     random texts and the double read
Each line of OUT: hex bits of the double (16 digits), a tab, the text (parse cases:
the text is plain ASCII from a small alphabet)."""
import math
import random
import struct
import sys

INF = float("inf")


def powers():
    p, f = [], 10.0
    for _ in range(64):
        p.append(f)
        f = INF if f > 1e300 else f * f
    return p


POW = powers()


def decimal_shift(k, x):
    a = abs(k)
    i = 0
    while a:
        if a & 1:
            x = x * POW[i] if k > 0 else x / POW[i]
        a >>= 1
        i += 1
    return x


def trunc_sat(m):
    if m != m:
        return 0
    if m >= 2147483647:
        return 2147483647
    if m <= -2147483648:
        return -2147483648
    return int(m)


def bexp(n):
    return (struct.unpack("<Q", struct.pack("<d", n))[0] >> 52) & 0x7FF


def round_away(x):
    r = math.floor(abs(x) + 0.5)
    # floor(|x| + 0.5) may round up a value just below a half; settle by comparing.
    if abs(x) - math.floor(abs(x)) < 0.5 and r > math.floor(abs(x)):
        r = math.floor(abs(x))
    return int(r) if x >= 0 else -int(r)


def fmt(v):
    if v != v:
        return "NaN"
    if v == INF:
        return "Infinity"
    if v == -INF:
        return "-Infinity"
    if v == 0:
        return "0"
    if -2147483648.0 <= v <= 2147483647.0 and math.trunc(v) == v:
        return str(int(v))
    out = []
    n = v
    if n < 0:
        out.append("-")
        n = -n
    sl = len(out)
    e2 = bexp(n) - 1023
    if bexp(n) == 0:
        e2 = bexp(n * 1.801439850948198e16) - 1077
    e = round_away(float(e2) * 0.301029995663981)
    m = decimal_shift(-e, n)
    if trunc_sat(m) == 0:
        e -= 1
        m = decimal_shift(-e, n)
    if trunc_sat(m) >= 10:
        e += 1
        m = decimal_shift(-e, n)
    state = [m]

    def dig():
        d = trunc_sat(state[0])
        state[0] = (state[0] - d) * 10.0
        return chr(ord("0") + d)

    expo = False
    if e >= 15:
        expo = True
        out.append(dig()); out.append(".")
        out += [dig() for _ in range(14)]
    elif e >= 0:
        out.append("0")
        out += [dig() for _ in range(e + 1)]
        out.append(".")
        out += [dig() for _ in range(14 - e)]
    elif e >= -5:
        out += list("00.")
        out += ["0"] * (-e - 1)
        out += [dig() for _ in range(15)]
    else:
        expo = True
        out.append("0"); out.append(dig()); out.append(".")
        out += [dig() for _ in range(14)]
    if dig() >= "5":
        i = len(out) - 1
        while i >= 0:
            c = out[i]
            if c in ".-":
                i -= 1
                continue
            if c == "9":
                out[i] = "0"
                i -= 1
                continue
            out[i] = chr(ord(c) + 1)
            break
    s = "".join(out)
    sign, body = s[:sl], s[sl:]
    body = body.rstrip("0")
    if body.endswith("."):
        body = body[:-1]
    if expo:
        body = body.lstrip("0")
        if body == "":
            body = "1"
            e += 1
        elif len(body) > 1 and body[0] != "." and set(body[1:]) == {"0"}:
            e += len(body) - 1
            body = body[0]
        body += "e" + ("-" if e < 0 else "+") + str(abs(e))
    if len(body) > 1 and body[0] == "0" and body[1] != ".":
        body = body[1:]
    return sign + body


def wrap32(x):
    x &= 0xFFFFFFFF
    return x - (1 << 32) if x & 0x80000000 else x


def parse(text, strict):
    n, pos = len(text), 0
    while pos < n and text[pos] in " \t\n\r":
        pos += 1
    neg = False
    if pos < n and text[pos] in "+-":
        neg = text[pos] == "-"
        pos += 1
    start = pos
    i = 0
    while pos < n and text[pos].isascii() and text[pos].isdigit():
        pos += 1
        i += 1
    f = 0
    if pos < n and text[pos] == ".":
        pos += 1
        while pos < n and text[pos].isascii() and text[pos].isdigit():
            pos += 1
            f += 1
    if i + f == 0:
        return float("nan")
    p = wrap32(i - 1)
    if pos < n and text[pos] in "eE":
        pos += 1
        eneg = False
        if pos < n and text[pos] in "+-":
            eneg = text[pos] == "-"
            pos += 1
        ex = 0
        while pos < n and text[pos].isascii() and text[pos].isdigit():
            ex = (ex * 10 + ord(text[pos]) - 48) & 0xFFFFFFFF
            pos += 1
        p = wrap32(p - ex if eneg else p + ex)
    if strict and pos < n:
        return float("nan")
    s = 0.0
    for c in text[start:]:
        if c == ".":
            continue
        if not (c.isascii() and c.isdigit()):
            break
        s += decimal_shift(p, float(ord(c) - 48))
        p = wrap32(p - 1)
    return -s if neg else s


def hexbits(v):
    return "%016x" % struct.unpack("<Q", struct.pack("<d", v))[0]


def random_double(rng):
    kind = rng.randrange(6)
    if kind == 0:  # any bit pattern
        return struct.unpack("<d", struct.pack("<Q", rng.getrandbits(64)))[0]
    if kind == 1:  # short decimals
        return float(f"{rng.randrange(-10**6, 10**6)}e{rng.randrange(-25, 25)}")
    if kind == 2:  # near powers of ten
        return 10.0 ** rng.randrange(-320, 309) * (1 + rng.choice([-1, 1]) * rng.random() * 1e-14)
    if kind == 3:  # halves and simple fractions
        return rng.randrange(-10**16, 10**16) / rng.choice([2, 4, 8, 3, 7, 10, 1000])
    if kind == 4:  # subnormals
        return struct.unpack("<d", struct.pack("<Q", rng.getrandbits(52)))[0] * rng.choice([1, -1])
    return rng.uniform(-1e6, 1e6)


ALPHA = "0123456789.eE+- \tx"


def random_text(rng):
    if rng.random() < 0.5:
        return repr(random_double(rng)).replace("inf", "1e999").replace("nan", "x")
    return "".join(rng.choice(ALPHA) for _ in range(rng.randrange(0, 14)))


def main():
    mode, count, seed, out = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    rng = random.Random(seed)
    with open(out, "w") as f:
        for _ in range(count):
            if mode == "format-cases":
                v = random_double(rng)
                f.write(f"{hexbits(v)}\t{fmt(v)}\n")
            else:
                t = random_text(rng)
                f.write(f"{hexbits(parse(t, True))}\t{hexbits(parse(t, False))}\t{t}\n")


if __name__ == "__main__":
    main()
