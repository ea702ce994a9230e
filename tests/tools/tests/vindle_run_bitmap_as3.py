#!/usr/bin/env python3
"""BitmapData from AS3 against numpy models of its operations.

Bitmaps.hx builds small random bitmaps (a xorshift generator that each side
runs alike), applies one operation per case and prints the inputs and the
pixels it reads back; every case is modelled here from the operation's rules
(premultiplied storage, the copy clipping, the rectangle rule's half-to-even
edges, the blend of copyPixels, the colour transform, threshold, paletteMap,
merge, copyChannel, Park-Miller noise, scroll, copyPixels with an alpha
bitmap) and the words must be equal.
The symbol-backed class takes an ImageMagick PNG through Haxe's @:bitmap;
Perlin.hx's noise is held against rsvg-convert's feTurbulence with the same
frequencies, octaves, seed, stitching and type. Symbols.hx binds classes to the images of an asset movie made here, one of
which does not decode (a transparent bitmap of its declared size).
Edges.hx prints tables of edge cases, checked against the lines of
Edges.expected at SWF versions 9, 10, 13 and 17 (a line starting "vN "
holds for version N only, one starting "vN+ " for N and later).

    vindle_run_bitmap_as3.py RUNNER SOURCE_DIR OUT_DIR
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import zlib

try:
    import numpy as np
except ImportError:
    # CMake may have found a Python without numpy; Debian's has it.
    if os.path.exists("/usr/bin/python3") and os.path.realpath(sys.executable) != "/usr/bin/python3":
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    print("numpy is missing (python3-numpy)")
    sys.exit(1)

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.abspath(os.path.join(HERE, "..", "..", ".."))
W, H = 7, 5

# The reciprocal table that reading a premultiplied channel goes through is
# fixed data of the pixel format; everything else is modelled here.
_src = open(os.path.join(REPO, "core", "bitmap", "bitmap_data.cpp"), encoding="utf-8").read()
_m = re.search(r"UNMULTIPLY_TABLE = \{(.*?)\};", _src, re.S)
TABLE = np.array([int(x, 16) for x in re.findall(r"0x[0-9A-Fa-f]+", _m.group(1))], dtype=np.int64)
assert len(TABLE) == 256


def premul(c, a):
    return (c * a + 127) // 255


def unmul(s, a):
    return ((s * TABLE[a] + 32768) >> 16) & 0xFF


class Bmp:
    """Premultiplied pixels: an H x W x 4 int64 array of r, g, b, a."""

    def __init__(self, transparent, px=None):
        self.t = transparent
        self.px = np.zeros((H, W, 4), dtype=np.int64) if px is None else px

    def copy(self):
        return Bmp(self.t, self.px.copy())

    @staticmethod
    def stored(argb, transparent):
        argb = np.asarray(argb, dtype=np.int64)
        a = (argb >> 24) & 0xFF if transparent else np.full_like(argb, 255)
        out = np.stack([premul((argb >> 16) & 0xFF, a), premul((argb >> 8) & 0xFF, a), premul(argb & 0xFF, a), a],
                       axis=-1)
        return out

    @classmethod
    def from_words(cls, words, transparent):
        return cls(transparent, cls.stored(np.array(words, dtype=np.int64).reshape(H, W), transparent))

    def straight(self):
        """Unpremultiplied channels r, g, b, a."""
        a = self.px[..., 3]
        return np.stack([unmul(self.px[..., 0], a), unmul(self.px[..., 1], a), unmul(self.px[..., 2], a), a], axis=-1)

    def words(self):
        s = self.straight()
        w = (s[..., 3] << 24) | (s[..., 0] << 16) | (s[..., 1] << 8) | s[..., 2]
        return ["%08X" % v for v in w.reshape(-1)]

    def raw(self):
        p = self.px
        return (p[..., 3] << 24) | (p[..., 0] << 16) | (p[..., 1] << 8) | p[..., 2]


def to_int(v):
    if v != v or v > 2147483647 or v < -2147483648:
        return -2147483648
    return int(v)


def wrap32(v):
    v &= 0xFFFFFFFF
    return v - (1 << 32) if v >= 1 << 31 else v


def rect_rule(x, y, w, h):
    ix, iy = to_int(round(x)), to_int(round(y))
    return ix, iy, wrap32(to_int(round(x + w)) - ix), wrap32(to_int(round(y + h)) - iy)


def normalised(x, y, w, h):
    def axis(p, n, limit):
        a, b = p, max(-2147483648, min(2147483647, p + n))
        return max(0, min(min(a, b), limit)), max(0, min(max(a, b), limit))
    return axis(x, w, W), axis(y, h, H)


def copy_spans(x, y, w, h, px, py):
    """Source and destination slices of the clipped copy, or none."""
    if w <= 0 or h <= 0:
        return None
    k0, k1 = max(0, -x, -px), min(w, W - x, W - px)
    j0, j1 = max(0, -y, -py), min(h, H - y, H - py)
    if k0 >= k1 or j0 >= j1:
        return None
    return (slice(y + j0, y + j1), slice(x + k0, x + k1)), (slice(py + j0, py + j1), slice(px + k0, px + k1))


def blend_over(s, d, transparent_target):
    inv = 256 - s[..., 3:4]
    out = s + ((d * inv) >> 8)
    if not transparent_target:
        out[..., 3] = 255
    return out


def restore(straight, transparent):
    """Straight channels stored premultiplied by the bitmap's rule."""
    a = straight[..., 3] if transparent else np.full(straight.shape[:-1], 255, dtype=np.int64)
    return np.stack([premul(straight[..., 0], a), premul(straight[..., 1], a), premul(straight[..., 2], a), a], axis=-1)


def words_stored(argb, transparent):
    return Bmp.stored(np.array(argb, dtype=np.int64), transparent)


# ---- the cases ----

def model_fill(b, r, color):
    x, y, w, h = rect_rule(*r)
    (x0, x1), (y0, y1) = normalised(x, y, w, h)
    out = b.copy()
    if x0 < x1 and y0 < y1:
        out.px[y0:y1, x0:x1] = words_stored(color, b.t)
    return out


def model_copy(s, d, r, p, merge):
    x, y, w, h = rect_rule(*r)
    out = d.copy()
    spans = copy_spans(x, y, w, h, int(p[0]), int(p[1]))
    if spans:
        src, dst = spans
        if merge or (s.t and not d.t):
            out.px[dst] = blend_over(s.px[src], d.px[dst], d.t)
        else:
            out.px[dst] = s.px[src]
            if not d.t:
                out.px[dst + (3,)] = 255
    return out


def model_alpha_copy(s, a_bmp, d, r, p, ap, merge):
    """copyPixels with a (transparent) alpha bitmap: the alpha is the alpha
    bitmap's byte, combined with a transparent source's as (byte * s_a) >> 8
    unless the byte is 255; the source colour is unpremultiplied in floating
    point (halves away from zero) and premultiplied with that alpha, then
    composited over the target when merging or when the target is opaque.
    Offsets whose target, source or alpha pixel lies outside are skipped."""
    import math
    x, y, w, h = rect_rule(*r)
    out = d.copy()
    if w <= 0 or h <= 0:
        return out
    for j in range(h):
        for i in range(w):
            tx, ty = int(p[0]) + i, int(p[1]) + j
            sx, sy = x + i, y + j
            mx, my = int(ap[0]) + i, int(ap[1]) + j
            if not (0 <= tx < W and 0 <= ty < H and 0 <= sx < W and 0 <= sy < H and 0 <= mx < W and 0 <= my < H):
                continue
            sp = [int(v) for v in s.px[sy, sx]]
            sa = sp[3] if s.t else 255
            byte = int(a_bmp.px[my, mx, 3])
            a = (sa if byte == 255 else (byte * sa) >> 8) if s.t else byte

            def straight(c):
                return 0 if sa == 0 else max(0, min(255, math.floor(c / (sa / 255) + 0.5)))

            pre = [premul(straight(c), a) for c in sp[:3]] + [a]
            dp = [int(v) for v in out.px[ty, tx]]
            if merge or not d.t:
                inv = 256 - a
                pre = [pre[k] + ((dp[k] * inv) >> 8) for k in range(3)] + [a + ((dp[3] * inv) >> 8)]
            out.px[ty, tx] = pre
    return out


def model_color_transform(b, r, ct):
    x, y, w, h = rect_rule(*r)
    mults = [int(m * 256) for m in ct[:4]]
    offs = [int(o) for o in ct[4:]]
    out = b.copy()
    x0, x1 = max(x, 0), min(max(x + w, 0), W)
    y0, y1 = max(y, 0), min(max(y + h, 0), H)
    if x0 >= x1 or y0 >= y1:
        return out
    if mults[:3] == [256] * 3 and mults[3] >= 256 and offs == [0] * 4:
        return out
    s = b.straight()[y0:y1, x0:x1]
    t = np.stack([np.clip(((s[..., i] * mults[i]) >> 8) + offs[i], 0, 255) for i in range(4)], axis=-1)
    out.px[y0:y1, x0:x1] = restore(t, b.t)
    return out


OPS = {"==": np.equal, "!=": np.not_equal, "<": np.less, "<=": np.less_equal, ">": np.greater, ">=": np.greater_equal}


def model_threshold(s, d, r, p, op, value, color, mask, copy):
    x, y, w, h = rect_rule(*r)
    out = d.copy()
    spans = copy_spans(x, y, w, h, int(p[0]), int(p[1]))
    if not spans:
        return out, 0
    src, dst = spans
    raw = s.raw()[src]
    passed = OPS[op](raw & mask, value & mask)
    region = out.px[dst]
    # The colour and copied source words are stored as they are, premultiplied
    # by their own alpha, whatever the target's transparency.
    if copy:
        region[...] = s.px[src]
    region[passed] = words_stored(color, True)
    out.px[dst] = region
    return out, int(passed.sum())


def model_palette(s, d, r, p, tables):
    x, y, w, h = rect_rule(*r)
    out = d.copy()
    shifts = [16, 8, 0, 24]
    full = []
    for t, entries in enumerate(tables):
        if entries is None:
            full.append(np.array([i << shifts[t] for i in range(256)], dtype=np.int64))
        else:
            a = np.zeros(256, dtype=np.int64)
            a[:len(entries)] = entries[:256]
            full.append(a)
    spans = copy_spans(x, y, w, h, int(p[0]), int(p[1]))
    if not spans:
        return out
    src, dst = spans
    st = s.straight()[src]
    argb = (full[0][st[..., 0]] + full[1][st[..., 1]] + full[2][st[..., 2]] + full[3][st[..., 3]]) & 0xFFFFFFFF
    # Premultiplied by the sum's own alpha, whatever the target's transparency.
    out.px[dst] = words_stored(argb, True)
    return out


def model_merge(s, d, r, p, mults):
    x, y, w, h = rect_rule(*r)
    out = d.copy()
    m = [max(0, min(256, wrap32(v))) for v in mults]
    spans = copy_spans(x, y, w, h, int(p[0]), int(p[1]))
    if not spans:
        return out
    src, dst = spans
    ss, ds = s.straight()[src], d.straight()[dst]
    t = np.stack([(ss[..., i] * m[i] + ds[..., i] * (256 - m[i])) >> 8 for i in range(4)], axis=-1)
    out.px[dst] = restore(t, d.t)
    return out


CHANNEL_INDEX = {1: 0, 2: 1, 4: 2, 8: 3}


def model_channel(s, d, r, p, source_channel, dest_channel):
    x, y, w, h = rect_rule(*r)
    out = d.copy()
    spans = copy_spans(x, y, w, h, int(p[0]), int(p[1]))
    if not spans:
        return out
    src, dst = spans
    ss, ds = s.straight()[src], d.straight()[dst].copy()
    if dest_channel in CHANNEL_INDEX:
        value = ss[..., CHANNEL_INDEX[source_channel]] if source_channel in CHANNEL_INDEX else 0
        ds[..., CHANNEL_INDEX[dest_channel]] = value
    out.px[dst] = restore(ds, d.t)
    return out


def model_noise(transparent, seed, low, high, channels, gray):
    low &= 0xFF
    high = max(high & 0xFF, low)
    channels &= 0x0F
    state = seed if seed > 0 else 1 - seed
    span = high - low + 1

    def draw():
        nonlocal state
        state = state * 16807 % 2147483647
        return low + state % span

    st = np.zeros((H, W, 4), dtype=np.int64)
    for j in range(H):
        for i in range(W):
            if gray:
                v = draw()
                rgb = [v, v, v]
            else:
                rgb = [draw() if channels & flag else 0 for flag in (1, 2, 4)]
            a = draw() if (channels & 8) and transparent else 255
            st[j, i] = rgb + [a]
    return Bmp(transparent, restore(st, transparent))


def model_scroll(b, x, y):
    out = b.copy()
    if (x == 0 and y == 0) or abs(x) >= W or abs(y) >= H:
        return out
    for j in range(H):
        for i in range(W):
            si, sj = i - x, j - y
            if 0 <= si < W and 0 <= sj < H:
                out.px[j, i] = b.px[sj, si]
    return out


# ---- reading the trace ----

def lines_of(text):
    out = []
    for line in text.splitlines():
        m = re.match(r"^\w+\.hx:\d+: (.*)$", line)
        if m:
            out.append(m.group(1))
    return out


def check_bitmaps(lines, version):
    failures = []
    i = 0
    counts = {}

    def take(prefix):
        nonlocal i
        line = lines[i]
        if not line.startswith(prefix + " ") and line != prefix:
            raise AssertionError("expected %r, got %r" % (prefix, line))
        i += 1
        return line[len(prefix) + 1:].split(" ")

    def bitmap():
        f = take("in")
        return Bmp.from_words([int(w, 16) for w in f[1:]], f[0] == "t")

    def out(expected, tag="out"):
        got = take(tag)
        want = expected.words()
        if got != want:
            bad = [k for k in range(len(want)) if k >= len(got) or got[k] != want[k]]
            failures.append("%s %s #%d: pixel %s got %s want %s" % (
                case, tag, counts[case], bad[0], got[bad[0]] if bad[0] < len(got) else None, want[bad[0]]))

    def rect():
        return [float(v) for v in take("rect")]

    def point():
        return [float(v) for v in take("point")]

    while i < len(lines):
        case = take("case")[0]
        counts[case] = counts.get(case, 0) + 1
        if case == "done":
            break
        if case == "roundtrip":
            t = bitmap()
            out(t)
            o = bitmap()
            out(o)
            # Words read back and stored again round once more.
            again = Bmp.from_words([int(w, 16) for w in t.words()], True)
            if version >= 10:
                out(again, "vector")
            out(again, "bytes")
        elif case == "fill":
            b = bitmap()
            r = rect()
            color = int(take("color")[0], 16)
            out(model_fill(b, r, color))
        elif case == "copy":
            s, d = bitmap(), bitmap()
            r, p = rect(), point()
            merge = take("merge")[0] == "true"
            out(model_copy(s, d, r, p, merge))
        elif case == "alphacopy":
            s, a_bmp, d = bitmap(), bitmap(), bitmap()
            r, p, ap = rect(), point(), point()
            merge = take("merge")[0] == "true"
            out(model_alpha_copy(s, a_bmp, d, r, p, ap, merge))
        elif case == "colortransform":
            b = bitmap()
            r = rect()
            ct = [float(v) for v in take("ct")]
            out(model_color_transform(b, r, ct))
        elif case == "threshold":
            s, d = bitmap(), bitmap()
            r, p = rect(), point()
            f = take("threshold")
            op, value, color, mask = f[0], int(f[1], 16), int(f[2], 16), int(f[3], 16)
            want, n = model_threshold(s, d, r, p, op, value, color, mask, f[4] == "true")
            got_n = int(take("count")[0])
            if got_n != n:
                failures.append("threshold #%d: count %d, want %d" % (counts[case], got_n, n))
            out(want)
        elif case == "palette":
            s, d = bitmap(), bitmap()
            r, p = rect(), point()
            tables = []
            for t in take("tables"):
                tables.append(None if t == "null" else [int(w, 16) for w in t.split(",") if w])
            out(model_palette(s, d, r, p, tables))
        elif case == "merge":
            s, d = bitmap(), bitmap()
            r, p = rect(), point()
            mults = [int(v) for v in take("merge")]
            out(model_merge(s, d, r, p, mults))
        elif case == "channel":
            s, d = bitmap(), bitmap()
            r, p = rect(), point()
            f = take("channel")
            out(model_channel(s, d, r, p, int(f[0]), int(f[1])))
        elif case == "noise":
            f = take("noise")
            out(model_noise(f[0] == "true", int(f[1]), int(f[2]), int(f[3]), int(f[4]), f[5] == "true"))
        elif case == "scroll":
            b = bitmap()
            f = take("scroll")
            out(model_scroll(b, int(f[0]), int(f[1])))
        elif case == "symbol":
            f = take("symbol")
            if f != ["3", "2", "true"]:
                failures.append("symbol: size and transparency %s" % f)
            got = take("out")
            if got != symbol_words():
                failures.append("symbol pixels %s, want %s" % (got, symbol_words()))
        else:
            raise AssertionError("unknown case " + case)
    if "done" not in counts:
        failures.append("the program stopped early after %d lines" % i)
    return ["v%d %s" % (version, f) for f in failures]


PIC = [(255, 0, 0, 255), (0, 255, 0, 128), (10, 20, 30, 1), (200, 100, 50, 0), (1, 2, 3, 254), (90, 180, 45, 77)]


def make_png(path):
    raw = bytes(v for p in PIC for v in p)
    subprocess.run(["convert", "-size", "3x2", "-depth", "8", "rgba:-", path], input=raw, check=True)


def symbol_words():
    """Haxe stores the image premultiplied, rounding down; reading goes through the table."""
    st = np.array(PIC, dtype=np.int64).reshape(2, 3, 4)
    a = st[..., 3]
    px = np.stack([st[..., 0] * a // 255, st[..., 1] * a // 255, st[..., 2] * a // 255, a], axis=-1)
    a = px[..., 3]
    s = np.stack([unmul(px[..., 0], a), unmul(px[..., 1], a), unmul(px[..., 2], a), a], axis=-1)
    w = (s[..., 3] << 24) | (s[..., 0] << 16) | (s[..., 1] << 8) | s[..., 2]
    return ["%08X" % v for v in w.reshape(-1)]


def asset_movie():
    """Image 5 ("Good", 2 x 1: opaque 0x102030 and red at half alpha, stored
    premultiplied) and image 6 ("Broken", 3 x 2, pixel data that is no zlib
    stream), both DefineBitsLossless2 with 32-bit pixels."""
    sys.path.insert(0, os.path.join(HERE, ".."))
    import swf_writer as sw
    good = zlib.compress(bytes([255, 0x10, 0x20, 0x30, 128, 128, 0, 0]))
    tags = sw.tag(69, struct.pack("<I", 0x08))
    tags += sw.tag(36, struct.pack("<HBHH", 5, 5, 2, 1) + good, long=True)
    tags += sw.tag(36, struct.pack("<HBHH", 6, 5, 3, 2) + b"not a zlib stream", long=True)
    body = struct.pack("<H", 2) + struct.pack("<H", 5) + b"Good\0" + struct.pack("<H", 6) + b"Broken\0"
    tags += sw.tag(76, body, long=True) + sw.tag(1) + sw.tag(0)
    return sw.movie(10, tags, 100 * 20, 100 * 20)


def turbulence(out, base_x, base_y, octaves, seed, stitch, fractal):
    """rsvg-convert's feTurbulence over 16 x 16 pixels as straight RGBA bytes."""
    svg = os.path.join(out, "turbulence.svg")
    png = os.path.join(out, "turbulence.png")
    with open(svg, "w", encoding="utf-8") as f:
        f.write('<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16"><filter id="f" x="0" y="0" '
                'width="100%%" height="100%%" filterUnits="userSpaceOnUse" color-interpolation-filters="sRGB">'
                '<feTurbulence type="%s" baseFrequency="%r %r" numOctaves="%d" seed="%d" stitchTiles="%s"/>'
                '</filter><rect width="16" height="16" filter="url(#f)"/></svg>' %
                ("fractalNoise" if fractal else "turbulence", 1 / base_x, 1 / base_y, octaves, seed,
                 "stitch" if stitch else "noStitch"))
    subprocess.run(["rsvg-convert", svg, "-o", png], check=True)
    return subprocess.run(["convert", png, "-depth", "8", "rgba:-"], check=True, capture_output=True).stdout


def check_perlin(lines, out):
    """Alpha within 1 of feTurbulence's, colours within 2 once both are
    premultiplied (each side rounds its noise and its premultiplying once)."""
    failures = []
    for line in lines:
        if line == "done":
            return failures
        f = line.split(" ")
        base_x, base_y, octaves, seed, stitch, fractal = [float(v) for v in f[:6]]
        want = turbulence(out, base_x, base_y, int(octaves), int(seed), stitch == 1, fractal == 1)
        words = [int(w, 16) for w in f[6:]]
        worst = 0
        for k, w in enumerate(words):
            r, g, b, a = want[k * 4:k * 4 + 4]
            got_a = w >> 24
            worst = max(worst, 2 * abs(a - got_a))
            for c, shift in ((r, 16), (g, 8), (b, 0)):
                worst = max(worst, abs(premul(c, a) - premul((w >> shift) & 0xFF, got_a)))
        if worst > 2 or len(words) != 256:
            failures.append("perlinNoise %s: off by %d from feTurbulence" % (" ".join(f[:6]), worst))
    failures.append("Perlin stopped early")
    return failures


def compile_program(source_dir, out, name, flash_version, swf_lib=None):
    """The movie and its SWF version (Haxe names Flash Player versions: 11 is SWF 13)."""
    shutil.copyfile(os.path.join(source_dir, name + ".hx"), os.path.join(out, name + ".hx"))
    movie = os.path.join(out, "%s-%s.swf" % (name.lower(), flash_version))
    cmd = ["haxe", "-cp", out, "-main", name, "-swf", movie, "-swf-version", flash_version, "-D", "native_trace",
           "-D", "dontWaitStage"]
    if swf_lib:
        cmd += ["-swf-lib", swf_lib]
    subprocess.run(cmd, check=True, cwd=out)
    with open(movie, "rb") as f:
        return movie, f.read(4)[3]


def run(runner, movie, out, log=None):
    """The trace lines; frames go through the software renderer, which draws and filters.
    With `log`, the player's log lines are appended to that list."""
    trace = movie + ".txt"
    frames = movie + "-%d.png"
    done = subprocess.run([runner, movie, "--frames", "1", "--trace", trace, "--png", frames], check=True,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=240)
    if log is not None:
        log += done.stderr.decode("utf-8", "replace").splitlines()
    with open(trace, encoding="utf-8") as f:
        return lines_of(f.read())


def main():
    runner, source_dir, out = sys.argv[1], sys.argv[2], sys.argv[3]
    os.makedirs(out, exist_ok=True)
    make_png(os.path.join(out, "pic.png"))
    failures = []
    assets = os.path.join(out, "assets.swf")
    with open(assets, "wb") as f:
        f.write(asset_movie())
    movie, version = compile_program(source_dir, out, "Symbols", "10", assets)
    got = run(runner, movie, out)
    with open(os.path.join(source_dir, "Symbols.expected"), encoding="utf-8") as f:
        want = f.read().splitlines()
    if got != want:
        failures.append("Symbols: got %r, want %r" % (got, want))
    movie, version = compile_program(source_dir, out, "Perlin", "10")
    failures += check_perlin(run(runner, movie, out), out)
    for flash_version in ("9", "10", "11", "11.4"):
        movie, version = compile_program(source_dir, out, "Bitmaps", flash_version)
        lines = run(runner, movie, out)
        failures += check_bitmaps(lines, version)
        movie, version = compile_program(source_dir, out, "Edges", flash_version)
        log = []
        got = run(runner, movie, out, log)
        # encode (called from SWF 17, where the externs have it) is not built:
        # it answers null and records its stub once.
        if version >= 17:
            stub = "Encountered stub: AVM2 flash.display.BitmapData.encode()"
            met = sum(1 for line in log if line.endswith(stub))
            if met != 1:
                failures.append("v%d: %r logged %d times, want once" % (version, stub, met))
        with open(os.path.join(source_dir, "Edges.expected"), encoding="utf-8") as f:
            want = []
            for line in f.read().splitlines():
                m = re.match(r"^v(\d+)(\+?) (.*)$", line)
                if m and not (version >= int(m.group(1)) if m.group(2) else version == int(m.group(1))):
                    continue
                want.append(m.group(3) if m else line)
        for k in range(max(len(want), len(got))):
            g = got[k] if k < len(got) else None
            w = want[k] if k < len(want) else None
            if g != w:
                failures.append("v%d Edges line %d: got %r, want %r" % (version, k + 1, g, w))
                break
    for f in failures:
        print(f)
    print("%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
