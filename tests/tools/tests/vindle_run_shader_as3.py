#!/usr/bin/env python3
"""Pixel Bender kernels through the AS3 shader classes on the GPU renderer.

    vindle_run_shader_as3.py RUNNER PBJASM SOURCE_DIR OUT_DIR

The kernels (SOURCE_DIR/*.pbjasm) are assembled with vindle-pbjasm, their
bytes handed to the Haxe movie Shaders.hx in a generated class, and the movie
played as
    vindle-run shaders.swf --renderer gpu --frames 2 --trace out.txt --png f-%d.png
Its traces must equal Shaders.expected; the ShaderJob outputs in it are also
checked against a small evaluator that reads the kernels' byte code on its
own (within 1e-5 relative), frame 2 must show the bitmap the ShaderFilter
inverted and the square a kernel blended, and the
validation layers (when the environment names them) must report nothing.
Status 77 (skip) when haxe or a Vulkan device is missing.
"""
import os
import struct
import subprocess
import sys
import zlib

SKIP = 77
KERNELS = ["invert", "scale", "coords", "rg", "noout", "cut", "mix"]
INPUT = [0.25, 0.5, 0.75, 1.0, 0.0, 0.125, 1.0, 0.5, 0.5, 0.5, 0.5, 0.25, 1.0, 0.875, 0.0, 1.0]


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


class Kernel:
    """A kernel read from its byte code (the parameters and the instructions
    these kernels use), run one pixel at a time in single precision."""

    OPS = {0x01: "add", 0x02: "sub", 0x03: "mul", 0x1D: "mov", 0x30: "sample_nearest", 0x32: "load"}

    def __init__(self, path):
        b = open(path, "rb").read()
        self.params, self.ops = [], []
        i = 0

        def cstr(i):
            j = b.index(0, i)
            return b[i:j].decode("latin-1"), j + 1

        while i < len(b):
            op = b[i]
            i += 1
            if op == 0xA5:
                i += 4
            elif op == 0xA4:
                i += 2 + struct.unpack_from("<H", b, i)[0]
            elif op in (0xA0, 0xA2):
                t = b[i]
                _, i = cstr(i + 1)
                if t == 12:
                    _, i = cstr(i)
                else:
                    i += {1: 4, 2: 8, 3: 12, 4: 16, 5: 16, 6: 36, 7: 64}.get(t, 2 * (t - 7 if t < 12 else t - 12))
            elif op == 0xA1:
                q, _, reg, mask = struct.unpack_from("<BBHB", b, i)
                name, i = cstr(i + 5)
                self.params.append((q, (reg, self.mask(mask)), name))
            elif op == 0xA3:
                _, i = cstr(i + 2)
            else:
                dst, mask = struct.unpack_from("<HB", b, i)
                if op == 0x32:
                    self.ops.append(("load", (dst, self.mask(mask >> 4)), struct.unpack_from(">f", b, i + 3)[0]))
                else:
                    src, swz = struct.unpack_from("<HB", b, i + 3)
                    n = 2 if op == 0x30 else (mask & 3) + 1
                    chans = [(swz >> (6 - 2 * k)) & 3 for k in range(n)]
                    self.ops.append((self.OPS[op], (dst, self.mask(mask >> 4)), (src, chans)))
                i += 7

    @staticmethod
    def mask(m):
        return [c for c, bit in enumerate((8, 4, 2, 1)) if m & bit]

    def run(self, x, y, sample, values):
        regs = {}

        def get(r):
            return regs.setdefault(r, [0.0] * 4)

        def store(reg, vals):
            r = get(reg[0])
            for k, c in enumerate(reg[1]):
                r[c] = f32(vals[k])

        def load(reg):
            return [get(reg[0])[c] for c in reg[1]]

        for q, reg, name in self.params:
            if name == "_OutCoord":
                store(reg, [x + 0.5, y + 0.5])
            elif q != 2 and name in values:
                store(reg, values[name])
        for op, dst, src in self.ops:
            if op == "sample_nearest":
                cx, cy = load(src)
                store(dst, sample(int(cx), int(cy)))
            elif op == "load":
                store(dst, [src] * 4)
            else:
                d, s_ = load(dst), load(src)
                f = {"mov": lambda a, b: b, "sub": lambda a, b: a - b, "mul": lambda a, b: a * b,
                     "add": lambda a, b: a + b}[op]
                store(dst, [f(a, b) for a, b in zip(d, s_)])
        v = load([p for p in self.params if p[0] == 2][-1][1])
        return v + [1.0] * (4 - len(v))


def job(kernel, width, height, pixels=None, values=None):
    def sample(x, y):
        i = (y * width + x) * 4
        return pixels[i:i + 4]
    out = []
    for y in range(height):
        for x in range(width):
            out += kernel.run(x, y, sample, values or {})
    return out


def close(got, want):
    return len(got) == len(want) and all(abs(g - w) <= 1e-5 * max(1.0, abs(w)) for g, w in zip(got, want))


def png_rgb(path):
    d = open(path, "rb").read()
    i, idat = 8, b""
    while i < len(d):
        n, t = struct.unpack(">I4s", d[i:i + 8])
        c = d[i + 8:i + 8 + n]
        i += 12 + n
        if t == b"IHDR":
            w, h, _, ct = struct.unpack(">IIBB", c[:10])
        elif t == b"IDAT":
            idat += c
    raw = zlib.decompress(idat)
    bpp = {2: 3, 6: 4}[ct]
    stride, rows, prev, o = w * bpp, [], bytearray(w * bpp), 0
    for _ in range(h):
        f, line = raw[o], bytearray(raw[o + 1:o + 1 + stride])
        o += 1 + stride
        for x in range(stride):
            a = line[x - bpp] if x >= bpp else 0
            b, c = prev[x], (prev[x - bpp] if x >= bpp else 0)
            if f == 1:
                line[x] = (line[x] + a) & 255
            elif f == 2:
                line[x] = (line[x] + b) & 255
            elif f == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line)
        prev = line
    return lambda x, y: tuple(rows[y][x * bpp:x * bpp + 3])


def main():
    runner, pbjasm, src, out = sys.argv[1:5]
    os.makedirs(out, exist_ok=True)
    if subprocess.run(["which", "haxe"], capture_output=True).returncode != 0:
        print("skipped: haxe is not installed")
        return SKIP
    with open(os.path.join(out, "Kernels.hx"), "w") as f:
        f.write("class Kernels {\n")
        for k in KERNELS:
            pbj = os.path.join(out, k + ".pbj")
            subprocess.run([pbjasm, os.path.join(src, k + ".pbjasm"), "-o", pbj], check=True)
            f.write('    public static var %s = "%s";\n' % (k.upper(), open(pbj, "rb").read().hex()))
        f.write("}\n")
    swf = os.path.join(out, "shaders.swf")
    subprocess.run(["haxe", "-cp", src, "-cp", out, "-swf", swf, "-swf-version", "19", "-swf-header",
                    "80:40:30:FFFFFF", "-D", "native_trace", "-D", "dontWaitStage", "-main", "Shaders"],
                   check=True)
    trace = os.path.join(out, "out.txt")
    run = subprocess.run([runner, swf, "--renderer", "gpu", "--frames", "2", "--trace", trace, "--png",
                          os.path.join(out, "f-%d.png")], capture_output=True, text=True)
    if run.returncode != 0:
        if "no Vulkan device" in run.stderr or "GPU renderer" in run.stderr:
            print("skipped: " + run.stderr.strip().splitlines()[-1])
            return SKIP
        print(run.stdout + run.stderr)
        return 1
    got = [line.split(": ", 1)[1] if ": " in line else line for line in open(trace).read().splitlines()]
    want = open(os.path.join(src, "Shaders.expected")).read().splitlines()
    failures = []
    if "VUID-" in run.stderr or "Validation Error" in run.stderr:
        failures.append("validation messages:\n" + run.stderr)
    if got != want:
        failures.append("traces differ:\n" + "\n".join(
            "  got  %s\n  want %s" % (g, w) for g, w in zip(got + [""] * len(want), want + [""] * len(got)) if g != w))

    # The job outputs in the traces against the evaluator.
    lines = {line.split(":")[0]: line.split(": ", 1)[1] for line in got if ": " in line}
    numbers = lambda key: [float(v) for v in lines.get(key, "").split(",") if v]  # noqa: E731
    invert = Kernel(os.path.join(out, "invert.pbj"))
    scale = Kernel(os.path.join(out, "scale.pbj"))
    coords = Kernel(os.path.join(out, "coords.pbj"))
    expect = {
        "invert bytes 64 position 0": job(invert, 2, 2, INPUT),
        "invert vector 16": job(invert, 2, 2, INPUT),
        "scale vector": job(scale, 2, 2, INPUT, {"scale": [2, 2, 2, 1], "offset": [0.5, 0, -0.5, 0]}),
        "coords": job(coords, 3, 2),
    }
    for key, values in expect.items():
        if not close(numbers(key), values):
            failures.append("%s: %s, the evaluator gives %s" % (key, numbers(key), values))
    inv = job(invert, 1, 1, [0x33 / 255, 0x66 / 255, 0x99 / 255, 1.0])
    want_pixel = tuple(round(c * 255) for c in inv[:3])

    pixel = png_rgb(os.path.join(out, "f-2.png"))
    for x, y, colour in [(11, 11, want_pixel), (20, 20, want_pixel), (28, 28, want_pixel),
                         (50, 20, (0x33, 0x66, 0x99)), (5, 5, (255, 255, 255)),
                         # the mean of the white stage and the square's 0x000064
                         (65, 15, (127.5, 127.5, (255 + 100) / 2)), (75, 15, (255, 255, 255))]:
        if any(abs(a - b) > 1 for a, b in zip(pixel(x, y), colour)):
            failures.append("frame 2 at (%d, %d): %s, want %s" % (x, y, pixel(x, y), colour))
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
