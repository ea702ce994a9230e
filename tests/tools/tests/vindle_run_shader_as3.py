#!/usr/bin/env python3
"""Pixel Bender kernels through the AS3 shader classes on the GPU renderer.

    vindle_run_shader_as3.py RUNNER PBJASM SOURCE_DIR OUT_DIR

The kernels (SOURCE_DIR/*.pbjasm) are assembled with vindle-pbjasm, their
bytes handed to the Haxe movie Shaders.hx in a generated class, and the movie
played as
    vindle-run shaders.swf --renderer gpu --frames 2 --trace out.txt --png f-%d.png
Its traces must equal Shaders.expected; the ShaderJob outputs in it are also
checked against a small evaluator of the kernels' instructions (within 1e-5
relative), frame 2 must show the bitmap the ShaderFilter inverted, and the
validation layers (when the environment names them) must report nothing.
Status 77 (skip) when haxe or a Vulkan device is missing.
"""
import os
import struct
import subprocess
import sys
import zlib

SKIP = 77
KERNELS = ["invert", "scale", "coords", "rg", "noout", "cut"]
INPUT = [0.25, 0.5, 0.75, 1.0, 0.0, 0.125, 1.0, 0.5, 0.5, 0.5, 0.5, 0.25, 1.0, 0.875, 0.0, 1.0]


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


class Kernel:
    """The instructions of a pbjasm kernel, run one pixel at a time."""

    def __init__(self, path):
        self.params, self.ops = [], []
        for line in open(path):
            t = line.split(";")[0].split()
            if not t:
                continue
            if t[0] == "param":
                self.params.append((t[1], t[2], t[3], t[4]))
            elif t[0] in ("sample_nearest", "load", "mov", "sub", "mul", "add"):
                self.ops.append(t)

    @staticmethod
    def reg(text):
        name, _, ch = text.partition(".")
        return name, ["rgba".index(c) for c in ch]

    def run(self, x, y, sample, values):
        regs = {}

        def get(r):
            return regs.setdefault(r, [0.0] * 4)

        def store(text, vals):
            name, chans = self.reg(text)
            r = get(name)
            for i, c in enumerate(chans):
                r[c] = f32(vals[i])

        def load(text):
            name, chans = self.reg(text)
            return [get(name)[c] for c in chans]

        for q, _, reg, name in self.params:
            if name == "_OutCoord":
                store(reg, [x + 0.5, y + 0.5])
            elif q == "in" and name in values:
                store(reg, values[name])
        for op in self.ops:
            if op[0] == "sample_nearest":
                cx, cy = load(op[2])
                store(op[1], sample(int(cx), int(cy)))
            elif op[0] == "load":
                store(op[1], [float(op[2])] * 4)
            else:
                d, s = load(op[1]), load(op[2])
                f = {"mov": lambda a, b: b, "sub": lambda a, b: a - b, "mul": lambda a, b: a * b,
                     "add": lambda a, b: a + b}[op[0]]
                store(op[1], [f(a, b) for a, b in zip(d, s)])
        out = [p for p in self.params if p[0] == "out"][-1]
        v = load(out[2])
        return v + [1.0] * (4 - len(v)) if len(v) < 4 else v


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
    invert = Kernel(os.path.join(src, "invert.pbjasm"))
    scale = Kernel(os.path.join(src, "scale.pbjasm"))
    coords = Kernel(os.path.join(src, "coords.pbjasm"))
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
                         (50, 20, (0x33, 0x66, 0x99)), (5, 5, (255, 255, 255))]:
        if any(abs(a - b) > 1 for a, b in zip(pixel(x, y), colour)):
            failures.append("frame 2 at (%d, %d): %s, want %s" % (x, y, pixel(x, y), colour))
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
