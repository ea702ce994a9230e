#!/usr/bin/env python3
"""Writes fixtures/number_format_oracle.txt: the expected digits of the exact
digit generator, the texts of toExponential, toFixed and toPrecision, and the
results of Math's functions, from independent python3 models.

  digits  a model of the free-format generator over python's exact integers,
          with extra places: random doubles, subnormals, powers of two and the
          neighbours of powers of ten.
  format  the three forms written from the model's digits by the layout rules
          (the SWF 14 and 15 rows of toFixed apart), each checked against
          decimal.Decimal on the exact binary value where the two agree by
          construction: toFixed and toPrecision round half up, toExponential
          cuts. The cases where the generator's narrowed digits round
          otherwise than the exact value are counted in the header.
  math    python's math module (glibc's libm) bit for bit; round as
          floor(x + 0.5); pow by a model of the repeated-squaring steps and
          their special cases over python's math.pow.

  global  node's parseInt, parseFloat, escape, unescape and the four URI
          functions over a table of texts, where node agrees with the
          player's rules; the divergences are listed in DIVERGENCES with the
          player's result (U+00A0 is no white space, "1e-" at the end is NaN,
          decodeURI gives reserved escapes back in upper case, the SWF 10
          digit scan runs on past a second point).

Run: python3 core/avm2/tests/number_format_oracle.py (node on the PATH). The
output is committed; the tests read it.
"""
import decimal
import json
import subprocess
import math
import os
import random
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "fixtures", "number_format_oracle.txt")

rng = random.Random(84)
decimal.getcontext().prec = 1200


def bits(x):
    return struct.unpack("<Q", struct.pack("<d", x))[0]


def from_bits(b):
    return struct.unpack("<d", struct.pack("<Q", b))[0]


def hexd(x):
    return "%016x" % bits(x)


# ---------------------------------------------------------------- digits

def generate(x, extra):
    """(digits, k): 0.d1 d2 ... x 10^k, the generator's steps on exact integers."""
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
    r, s = r * 10 ** extra, s * 10 ** extra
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
            out, k = increment(out, k)
        else:
            out.append(last)
        return out, k


def increment(digits, k):
    digits = list(digits)
    while digits:
        if digits[-1] < 9:
            digits[-1] += 1
            return digits, k
        digits.pop()
    return [1], k + 1


# ---------------------------------------------------------------- layout

def write_exponent(e):
    if e == 0:
        return ""
    return "e+%d" % e if e > 0 else "e%d" % e


def write_exponential(digits, k, n):
    out = str(digits[0]) if digits else "0"
    if n > 1:
        out += "." + "".join(str(digits[i]) if i < len(digits) else "0" for i in range(1, n))
    return out + write_exponent(k - 1)


def write_fixed(digits, k, f):
    def at(p):
        return str(digits[p]) if 0 <= p < len(digits) else "0"
    out = "0" if k < 1 else "".join(at(i) for i in range(k))
    if f > 0:
        out += "." + "".join(at(k + i) for i in range(f))
    return out


def round_to(digits, k, n):
    if len(digits) <= n:
        return digits, k, False
    up = digits[n] >= 5
    digits = digits[:n]
    if not up:
        return digits, k, False
    d2, k2 = increment(digits, k)
    return d2, k2, k2 != k


def fmt(x, p, mode, swf):
    """The text of _convert(x, p, mode) for a finite x (mode 0 exp, 1 fixed, 2 precision)."""
    sign = "-" if x < 0 else ""
    special = abs(x) in (2.0 ** 1022, 2.0 ** 1023)
    if mode == 1:
        if x == 0:
            return "0" + ("." + "0" * p if p > 0 else ("." if swf <= 14 else ""))
        if special:
            return sign + "0" * 307 + ("." + "0" * p if p > 0 else "")
        d, k = generate(x, p)
        n = p + k
        if n < 1:
            if swf >= 15:
                return sign + ("0" if p == 0 else "0." + "0" * p)
            c = "1" if d[0] >= 5 else "0"
            return sign + (c + "." if p == 0 else "0." + "0" * (p - 1) + c)
        d, k, _ = round_to(d, k, n)
        return sign + write_fixed(d, k, p)
    if mode == 0:
        if x == 0:
            return "0." + "0" * p + "e-16" if p > 0 else "1e-15"
        if special:
            return sign + ("1e+308" if p == 0 else "0." + write_exponent(p + 307))
        d, k = generate(x, p)
        return sign + write_exponential(d[:p + 1], k, p + 1)
    if x == 0:
        return "0." + "0" * p
    if special:
        return sign + ("1e+308" if p == 1 else "0." + write_exponent(p + 306))
    d, k0 = generate(x, p)
    d, k, raised = round_to(d, k0, p)
    if p < k0:
        if p >= 2 and raised:
            return sign + "0." + write_exponent(p + k0 - 2)
        return sign + write_exponential(d, k, p)
    return sign + write_fixed(d, k, max(p - k0, 0))


def decimal_text(x, p, mode):
    """decimal.Decimal's text of the same request on the exact value, or None
    where its notation is not the layout's (exponents past the digits)."""
    v = decimal.Decimal(x)
    sign = "-" if x < 0 else ""
    v = abs(v)
    if mode == 1:
        q = v.quantize(decimal.Decimal(1).scaleb(-p), rounding=decimal.ROUND_HALF_UP)
        t = "{:f}".format(q)
        return sign + t if p > 0 or "." not in t else sign + t
    adj = v.adjusted()
    if mode == 0:
        m = v.scaleb(-adj).quantize(decimal.Decimal(1).scaleb(-p), rounding=decimal.ROUND_DOWN)
        return sign + "{:f}".format(m) + write_exponent(adj)
    q = v.quantize(decimal.Decimal(1).scaleb(adj - p + 1), rounding=decimal.ROUND_HALF_UP)
    if q.adjusted() != adj or p < adj + 1:
        return None
    return sign + "{:f}".format(q)


# ---------------------------------------------------------------- math

def pow_model(x, y):
    def fits(v):
        if math.isnan(v):
            return False
        t = math.trunc(v) if math.isfinite(v) else v
        c = max(-2147483648, min(2147483647, t)) if math.isfinite(t) else (2147483647 if t > 0 else -2147483648)
        return v == c

    def mul(a, b):
        try:
            return a * b
        except OverflowError:
            return math.copysign(math.inf, a) * math.copysign(1, b)

    def div(a, b):
        try:
            return a / b
        except ZeroDivisionError:
            if a == 0 or math.isnan(a):
                return math.nan
            return math.copysign(math.inf, a) * math.copysign(1, b)

    if fits(y):
        n = int(y)
        bits_ = abs(n)
        result = (x if n >= 0 else div(1.0, x)) if bits_ & 1 else 1.0
        sq = x
        bits_ >>= 1
        while bits_:
            sq = mul(sq, sq)
            if bits_ & 1:
                result = mul(result, sq) if n >= 0 else div(result, sq)
            bits_ >>= 1
        if n >= 0:
            return result
        if result != 0 and not math.isinf(result):
            return result
    if math.isnan(y):
        return math.nan
    if math.isinf(y):
        if abs(x) == 1:
            return math.nan
        return math.inf if (y < 0) != (abs(x) >= 1 or math.isnan(x)) else 0.0
    if math.isnan(x):
        return math.nan
    if fits(y):
        if x == -math.inf:
            return -0.0
        if x == 0:
            return math.inf if int(y) % 2 == 0 else math.copysign(math.inf, x)
        return libm_pow(x, y)
    if x == -math.inf:
        return 0.0 if y <= 0 else (math.inf if y < 1 else -math.inf)
    if x == 0:
        return math.inf if y <= 0 else 0.0
    if x < 0 and y != math.trunc(y):
        return math.nan
    return libm_pow(x, y)


def libm_pow(x, y):
    try:
        return math.pow(x, y)
    except OverflowError:
        return math.inf if x > 0 or float(y).is_integer() and int(y) % 2 == 0 else -math.inf
    except ValueError:
        return math.nan


def libm(f, *a):
    try:
        return f(*a)
    except ValueError:
        return math.nan
    except OverflowError:
        return math.inf


def sample_doubles():
    xs = []
    for _ in range(300):
        xs.append(rng.choice([1, -1]) * 10 ** rng.uniform(-30, 30))
    for _ in range(100):
        b = rng.randrange(0, 1 << 64)
        x = from_bits(b)
        if math.isfinite(x) and x != 0:
            xs.append(x)
    for _ in range(40):
        xs.append(from_bits(rng.randrange(1, 1 << 52)))
    xs += [5e-324, 2.225073858507201e-308, 2.2250738585072014e-308, 1.7976931348623157e308]
    for e in list(range(-1074, 1024, 37)) + [-1, 0, 1, 52, 53, 64, 1021]:
        xs.append(2.0 ** e)
    for k in list(range(-320, 309, 23)) + [-7, -6, 0, 1, 15, 16, 17, 20, 21, 22, 23]:
        t = float("1e%d" % k)
        if t == 0 or math.isinf(t):
            continue
        xs += [t, math.nextafter(t, 0), math.nextafter(t, math.inf)]
    return xs


GLOBAL_TEXTS = [
    " 0x1F", "-0x10", "0x1F", "12abc", "z", "10", "", "\u00a012", "010", "  -1.5e3xyz", ".5", "Infinity x",
    "Infinityx", "0x10", "e5", "1e", "1e+", "1e-", "1.2.3", "-0", "+7", "\u20001", "1e400", "-1e-400",
    "123456789012345678901234567890", "0.1e1", "5.", "-.e1", "1e4294967297", "1e-4294967297",
    "a b+\u00e9\u20ac", "%41%u0042%4", "%+4", "%-4", "%zz", "%u00e9x", "%", "a/b#c?d", "%2f%41", "%2F",
    "%C3%A9", "%c3%a9", "%C0%80", "%80", "%E9", "%4", "%F4%90%80%80", "%F0%9F%98%80", "%E2%82%AC", "\ud83d\ude00",
    "\ud800", "\udc00x", "null", "ABC-_.!~*'()@;/?:&=+$,# ",
]

# (function, text, radix or None; "*" for any radix) -> the player's result
# where node differs.
DIVERGENCES = {
    ("parseInt", "\\u00a012", "*"): "NaN",  # U+00A0 is no white space here
    ("parseFloat", "\\u00a012", None): "NaN",
    ("parseFloat", "1e-", None): "NaN",  # an exponent sign at the very end
    ("parseFloat", "Infinityx", None): "NaN",  # Infinity ends the text or meets white space
    ("decodeURI", "%2f%41", None): "%2FA",  # reserved escapes come back in upper case
    # Lone surrogates are refused by the decoders too.
    ("decodeURI", "\\ud800", None): "URIError",
    ("decodeURIComponent", "\\ud800", None): "URIError",
    ("decodeURI", "\\udc00x", None): "URIError",
    ("decodeURIComponent", "\\udc00x", None): "URIError",
}


def parse_int_in_doubles(text, radix):
    """parseInt's digits accumulated in double arithmetic (node rounds once)."""
    t = text.lstrip(" \t\n\r\x0b\x0c")
    neg = t.startswith("-")
    if t[:1] in "+-" and t:
        t = t[1:]
    if radix in (0, 16) and t[:2].lower() == "0x":
        t, radix = t[2:], 16
    elif radix == 0:
        radix = 10
    v = 0.0
    for ch in t:
        d = int(ch, 36) if ch.isascii() and ch.isalnum() else 99
        if d >= radix:
            break
        v = v * radix + d
    return -v if neg else v


def global_rows():
    texts = [json.loads('"%s"' % t) for t in GLOBAL_TEXTS]
    program = r"""
let d='';process.stdin.on('data',c=>d+=c).on('end',()=>{
  const texts=JSON.parse(d);const out=[];
  const run=(f,args)=>{try{const v=f(...args);return typeof v==='number'?(Object.is(v,-0)?'-0':String(v)):v;}
                        catch(e){return 'URIError';}};
  for(const t of texts){
    for(const r of [0,10,16,36,1,37]) out.push(['parseInt',t,r,run(parseInt,[t,r])]);
    out.push(['parseFloat',t,null,run(parseFloat,[t])]);
    for(const f of ['escape','unescape','encodeURI','encodeURIComponent','decodeURI','decodeURIComponent'])
      out.push([f,t,null,run(globalThis[f],[t])]);
  }
  console.log(JSON.stringify(out));});"""
    res = subprocess.run(["node", "-e", program], input=json.dumps(texts), capture_output=True, text=True,
                         check=True)
    rows = []
    for f, t, r, v in json.loads(res.stdout):
        esc_t = json.dumps(t, ensure_ascii=True)[1:-1]
        want = DIVERGENCES.get((f, esc_t, r), DIVERGENCES.get((f, esc_t, "*"), v))
        if f == "parseInt" and want not in ("NaN",) and sum(c.isdigit() for c in t) > 15:
            # Long digit strings round as double arithmetic does.
            m = parse_int_in_doubles(t, r)
            want = repr(m) if m != int(m) or abs(m) >= 1e21 else str(int(m))
            want = want.replace("e+", "e+")
        # Lone surrogates in a result are written as escapes.
        rows.append("global\t%s\t%s\t%s\t%s" % (f, esc_t or "\\e", "-" if r is None else r,
                                                  json.dumps(want, ensure_ascii=True)[1:-1] or "\\e"))
    return rows


def main():
    lines = []
    lines += global_rows()
    xs = sample_doubles()
    for x in xs:
        for extra in sorted({0, rng.randrange(1, 22), rng.randrange(1, 22)}):
            d, k = generate(x, extra)
            lines.append("digits\t%s\t%d\t%s@%d" % (hexd(x), extra, "".join(map(str, d)), k))

    fixed_cases = [2.5, 1.005, 9.99, -0.001, 0.5, 0.0, -0.0, 1.26, 12345.0, 99.0, 999.9, 0.000123, 1.45, 0.05,
                   123.456, 1e21, 1e-10, 2.0 ** 1022, -(2.0 ** 1023), 5e-324, 0.3, 1 / 3, 4.35, 1.5e300]
    disagree = 0
    compared = 0
    for x in fixed_cases + [rng.choice(xs) for _ in range(160)] + \
            [round(rng.uniform(-1000, 1000), rng.randrange(0, 6)) for _ in range(140)]:
        for mode in (0, 1, 2):
            lo = 1 if mode == 2 else 0
            ps = sorted({lo, lo + 1, rng.randrange(lo, 21 + lo), rng.randrange(lo, 21 + lo)})
            if mode == 1 and abs(x) >= 1e40 and x not in fixed_cases:
                continue  # hundreds of integer digits say nothing new
            for p in ps:
                for swf in ((14, 15) if mode == 1 else (15,)):
                    text = fmt(x, p, mode, swf)
                    lines.append("format\t%s\t%d\t%d\t%d\t%s" % (hexd(x), mode, p, swf, text))
                    if x == 0 or abs(x) in (2.0 ** 1022, 2.0 ** 1023) or swf != 15:
                        continue
                    if mode == 1 and abs(x) >= 1e21:
                        continue
                    want = decimal_text(x, p, mode)
                    if want is None:
                        continue
                    compared += 1
                    if want != text:
                        disagree += 1

    unary = {"abs": math.fabs, "acos": math.acos, "asin": math.asin, "atan": math.atan, "cos": math.cos,
             "sin": math.sin, "tan": math.tan, "exp": math.exp, "log": math.log, "ceil": math.ceil,
             "floor": math.floor, "sqrt": math.sqrt}
    args = [0.0, -0.0, 0.5, -0.5, 1.0, -1.0, 2.5, -2.5, 0.49999999999999994, 1e300, -1e300, 5e-324, 3.0,
            math.pi, 710.0, -745.5, 1e-10, math.inf, -math.inf, math.nan]
    args += [rng.uniform(-10, 10) for _ in range(60)] + [10 ** rng.uniform(-300, 300) for _ in range(20)]
    for name, f in sorted(unary.items()):
        for a in args:
            if name in ("ceil", "floor"):
                r = a if not math.isfinite(a) else float(f(a))
                if r == 0:
                    r = math.copysign(0.0, a)
            elif name == "log" and a == 0:
                r = -math.inf
            else:
                r = libm(f, a)
            lines.append("math\t%s\t%s\t%s" % (name, hexd(a), hexd(r)))
    for a in args:
        r = a if not math.isfinite(a) else float(math.floor(a + 0.5))
        lines.append("math\tround\t%s\t%s" % (hexd(a), hexd(r)))
    for _ in range(80):
        y, x = rng.uniform(-5, 5), rng.uniform(-5, 5)
        lines.append("math2\tatan2\t%s\t%s\t%s" % (hexd(y), hexd(x), hexd(math.atan2(y, x))))
    pow_args = [0.0, -0.0, 1.0, -1.0, 2.0, -2.0, 0.5, -0.5, 10.0, -8.0, 1 / 3, 3.0, -3.0, 1075.0, -1075.0,
                1e10, -1e10, 2.5, -2.5, 0.1, math.inf, -math.inf, math.nan, 1023.0, -1022.0, 4294967296.0]
    for x in pow_args:
        for y in pow_args:
            lines.append("pow\t%s\t%s\t%s" % (hexd(x), hexd(y), hexd(pow_model(x, y))))
    for _ in range(200):
        x = rng.uniform(-20, 20)
        y = rng.choice([float(rng.randrange(-400, 400)), rng.uniform(-40, 40)])
        lines.append("pow\t%s\t%s\t%s" % (hexd(x), hexd(y), hexd(pow_model(x, y))))

    with open(OUT, "w") as out:
        out.write("# Generated by number_format_oracle.py; do not edit.\n")
        out.write("# decimal.Decimal agreed with the layout on %d of %d compared texts.\n"
                  % (compared - disagree, compared))
        for line in lines:
            out.write(line + "\n")


if __name__ == "__main__":
    main()
