#!/usr/bin/env python3
"""A Haxe movie drawing with flash.display.Graphics, run as
    vindle-run draw.swf --frames 2 --trace out.txt --png out-%d.png
Its second frame must match cairo's drawing of the same fills, strokes, path
and triangles within an anti-aliasing tolerance, and its Matrix3D traces
must equal numpy's float32 results (exactly, invert within one float32 step).

    vindle_run_graphics_as3.py RUNNER SOURCE_DIR OUT_DIR [RENDERER]

numpy and cairo are the Debian packages python3-numpy and python3-cairo; when
the interpreter running this has neither, the script runs itself again with
/usr/bin/python3, and reports a skip (status 77) when that has none either.
"""
import math
import os
import shutil
import subprocess
import sys

SKIP = 77


def load_oracles():
    try:
        import cairo  # noqa: F401
        import numpy  # noqa: F401
        return True
    except ImportError:
        return False


if not load_oracles():
    if os.path.realpath(sys.executable) != os.path.realpath("/usr/bin/python3") and os.path.exists("/usr/bin/python3"):
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    print("skipped: python3-numpy and python3-cairo are not installed")
    sys.exit(SKIP)

import cairo  # noqa: E402
import numpy as np  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "core", "avm2", "tests"))
import matrix3d_model as mm  # noqa: E402

WIDTH, HEIGHT = 200, 150


def rgb(c, alpha=1.0):
    return ((c >> 16) & 255) / 255.0, ((c >> 8) & 255) / 255.0, (c & 255) / 255.0, alpha


def circle(ctx, x, y, r):
    ctx.new_sub_path()
    ctx.arc(x, y, r, 0, 2 * math.pi)
    ctx.close_path()


def cairo_picture():
    surface = cairo.ImageSurface(cairo.FORMAT_ARGB32, WIDTH, HEIGHT)
    ctx = cairo.Context(surface)
    ctx.set_source_rgb(1, 1, 1)
    ctx.paint()
    ctx.set_fill_rule(cairo.FILL_RULE_EVEN_ODD)

    ctx.set_source_rgba(*rgb(0xFF0000))
    ctx.rectangle(10, 10, 60, 40)
    ctx.fill()

    ctx.set_source_rgba(*rgb(0x0000FF, 0.5))
    circle(ctx, 120, 40, 25)
    ctx.fill()

    linear = cairo.LinearGradient(10, 0, 70, 0)
    linear.add_color_stop_rgb(0, 1, 0, 0)
    linear.add_color_stop_rgb(1, 0, 0, 1)
    ctx.set_source(linear)
    ctx.rectangle(10, 70, 60, 40)
    ctx.fill()

    radial = cairo.RadialGradient(120, 100, 0, 120, 100, 25)
    radial.add_color_stop_rgba(0, *rgb(0xFFFF00))
    radial.add_color_stop_rgba(1, *rgb(0x008000))
    ctx.set_source(radial)
    circle(ctx, 120, 100, 25)
    ctx.fill()

    # Focal ratio 0.5: the focus half way from the centre to the right edge.
    focal = cairo.RadialGradient(180, 120, 0, 170, 120, 20)
    focal.add_color_stop_rgba(0, *rgb(0xFFFFFF))
    focal.add_color_stop_rgba(1, *rgb(0x000080))
    ctx.set_source(focal)
    circle(ctx, 170, 120, 20)
    ctx.fill()

    ctx.set_source_rgba(*rgb(0x00AA00))
    ctx.set_line_width(4)
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    ctx.set_line_join(cairo.LINE_JOIN_ROUND)
    ctx.move_to(160, 10)
    ctx.line_to(190, 40)
    # The quadratic curve (190, 70) -> (160, 70) as a cubic.
    ctx.curve_to(190, 40 + 2 / 3 * 30, 160 + 2 / 3 * 30, 70, 160, 70)
    ctx.stroke()

    ctx.set_source_rgba(*rgb(0x800080))
    ctx.move_to(80, 10)
    ctx.line_to(100, 10)
    ctx.line_to(100, 30)
    ctx.curve_to(95, 40, 85, 40, 80, 30)
    ctx.close_path()
    ctx.fill()

    ctx.set_source_rgba(*rgb(0xFF8000))
    for tri in (((10, 120), (40, 120), (10, 145)), ((45, 125), (75, 145), (45, 145))):
        ctx.move_to(*tri[0])
        ctx.line_to(*tri[1])
        ctx.line_to(*tri[2])
        ctx.close_path()
    ctx.fill()
    surface.flush()
    return surface


def pixels(surface):
    data = np.frombuffer(surface.get_data(), dtype=np.uint8).reshape(surface.get_height(), surface.get_stride())
    return data[:, :surface.get_width() * 4].reshape(surface.get_height(), surface.get_width(), 4)[:, :, :3].astype(int)


def compare_pictures(png, out):
    ours = cairo.ImageSurface.create_from_png(png)
    if (ours.get_width(), ours.get_height()) != (WIDTH, HEIGHT):
        print("frame is %dx%d, expected %dx%d" % (ours.get_width(), ours.get_height(), WIDTH, HEIGHT))
        return False
    theirs = cairo_picture()
    theirs.write_to_png(os.path.join(out, "cairo.png"))
    diff = np.abs(pixels(ours) - pixels(theirs)).max(axis=2)
    far = int((diff > 64).sum())
    mean = float(diff.mean())
    print("picture: mean channel difference %.3f, %d of %d pixels differ by more than 64" % (mean, far, diff.size))
    # Anti-aliased edges and gradient steps differ a little; a wrong fill,
    # a missing shape or a misplaced outline changes hundreds of pixels.
    return mean < 3.0 and far < 150


def model_numbers():
    raw = np.array([2, 0.5, -1, 0, 0.25, 3, 0.125, 0, -0.75, 1.5, 1.25, 0, 10.1, -20.2, 30.3, 1], dtype=np.float32)
    rotated = mm.mul(mm.rotation(37, 1, 2, 3, 4, 5, 6), raw)
    inverse = [float(v) for v in mm.inverse(rotated)]
    vin = [1.5, -2.0, 3.25, 100.0, 0.1, -7.0, 9.0]
    m = [float(v) for v in rotated]
    out = []
    for k in range(len(vin) // 3):
        x, y, z = vin[3 * k:3 * k + 3]
        out += [((x * m[0] + y * m[4]) + z * m[8]) + m[12], ((x * m[1] + y * m[5]) + z * m[9]) + m[13],
                ((x * m[2] + y * m[6]) + z * m[10]) + m[14]]
    parts = mm.decompose(rotated, "eulerAngles")
    return {
        "rotated": [float(v) for v in rotated],
        "inverse": inverse,
        "transformed": out,
        "part 0": list(parts[0]),
        "part 1": list(parts[1]),
        "part 2": list(parts[2]),
        "determinant": [float(mm.determinant(rotated))],
    }


def cairo_hits():
    """in_fill of every fill path and in_stroke of the stroke over the grid of Draw.hx."""
    surface = cairo.ImageSurface(cairo.FORMAT_ARGB32, WIDTH, HEIGHT)
    ctx = cairo.Context(surface)
    ctx.set_fill_rule(cairo.FILL_RULE_EVEN_ODD)
    fills = [
        lambda: ctx.rectangle(10, 10, 60, 40),
        lambda: circle(ctx, 120, 40, 25),
        lambda: ctx.rectangle(10, 70, 60, 40),
        lambda: circle(ctx, 120, 100, 25),
        lambda: circle(ctx, 170, 120, 20),
    ]

    def path():
        ctx.move_to(80, 10)
        ctx.line_to(100, 10)
        ctx.line_to(100, 30)
        ctx.curve_to(95, 40, 85, 40, 80, 30)
        ctx.close_path()

    def triangles():
        for tri in (((10, 120), (40, 120), (10, 145)), ((45, 125), (75, 145), (45, 145))):
            ctx.move_to(*tri[0])
            ctx.line_to(*tri[1])
            ctx.line_to(*tri[2])
            ctx.close_path()

    fills += [path, triangles]
    out = []
    y = 3.3
    while y < HEIGHT:
        x = 3.3
        while x < WIDTH:
            hit = False
            for build in fills:
                ctx.new_path()
                build()
                hit = hit or ctx.in_fill(x, y)
            ctx.new_path()
            ctx.set_line_width(4)
            ctx.move_to(160, 10)
            ctx.line_to(190, 40)
            ctx.curve_to(190, 40 + 2 / 3 * 30, 160 + 2 / 3 * 30, 70, 160, 70)
            hit = hit or ctx.in_stroke(x, y)
            out.append("1" if hit else "0")
            x += 7
        y += 7
    return "".join(out)


def compare_hits(lines):
    traced = [line.split(" ", 1)[1] for line in lines if line.startswith("hits ")]
    want = cairo_hits()
    if not traced or len(traced[0]) != len(want):
        print("hits: traced %r, expected %d points" % (traced, len(want)))
        return False
    wrong = [i for i, (a, b) in enumerate(zip(traced[0], want)) if a != b]
    print("hits: %d of %d grid points differ from cairo's in_fill" % (len(wrong), len(want)))
    # The circles are quadratic outlines in twips: a point within a fraction
    # of a pixel of an edge may land on either side.
    return len(wrong) <= 2


def compare_traces(lines):
    want = model_numbers()
    got = {}
    for line in lines:
        for key in want:
            if line.startswith(key + " "):
                got[key] = [float(t) for t in line[len(key) + 1:].split()]
        if line.startswith("invert "):
            got["invert"] = line.split()[1]
    ok = got.get("invert") == "true"
    if not ok:
        print("invert traced %r, expected true" % got.get("invert"))
    for key, values in want.items():
        have = got.get(key)
        if have is None or len(have) != len(values):
            print("%s: traced %r, expected %r" % (key, have, values))
            ok = False
            continue
        for i, (a, b) in enumerate(zip(have, values)):
            if key == "inverse":
                step = float(np.spacing(np.float32(abs(b))))
                good = abs(a - b) <= step
            else:
                good = a == b or (math.isnan(a) and math.isnan(b))
            if not good:
                print("%s[%d]: traced %r, numpy %r" % (key, i, a, b))
                ok = False
    return ok


def main():
    runner, source_dir, out = (os.path.abspath(a) for a in sys.argv[1:4])
    renderer = sys.argv[4] if len(sys.argv) > 4 else None
    if shutil.which("haxe") is None:
        print("haxe is not installed")
        return 1
    os.makedirs(out, exist_ok=True)
    shutil.copyfile(os.path.join(source_dir, "Draw.hx"), os.path.join(out, "Draw.hx"))
    subprocess.run(["haxe", "-cp", out, "-main", "Draw", "-swf", os.path.join(out, "draw.swf"), "-swf-version", "11",
                    "-swf-header", "%d:%d:30:FFFFFF" % (WIDTH, HEIGHT), "-D", "native_trace", "-D",
                    "dontWaitStage"], check=True)
    args = [runner, "draw.swf", "--frames", "2", "--trace", "out.txt", "--png", "out-%d.png"]
    if renderer:
        args += ["--renderer", renderer]
    p = subprocess.run(args, cwd=out, capture_output=True, timeout=300)
    if p.returncode != 0:
        print("vindle-run draw.swf: status %d\n%s" % (p.returncode, p.stderr.decode("utf-8", "replace")))
        return 1
    with open(os.path.join(out, "out.txt"), encoding="utf-8") as f:
        # native_trace lines begin with the source position: "Draw.hx:17: ".
        lines = f.read().splitlines()
    lines = [line.split(": ", 1)[1] if line.startswith("Draw.hx:") else line for line in lines]
    status = 0
    if not compare_hits(lines):
        status = 1
    if not compare_traces(lines):
        status = 1
    png = os.path.join(out, "out-2.png")
    if not os.path.exists(png):
        print("no second frame written")
        return 1
    if not compare_pictures(png, out):
        status = 1
    return status


if __name__ == "__main__":
    sys.exit(main())
