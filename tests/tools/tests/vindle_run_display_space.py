#!/usr/bin/env python3
"""The coordinate spaces of the AS3 display classes against models of their own:
Space.hx (display_as3) sets skewed, nested and mirrored matrices through
transform.matrix and traces concatenatedMatrix, localToGlobal, globalToLocal,
getBounds and hitTestPoint. This script computes every traced number with
numpy float32 in the display tree's order (f32 matrix terms, whole twips,
rounding ties to even), prints them through node's Number to String, and
tests the shapeFlag hits with cairo's in_fill on the same outlines taken to
each grid point's local twips. The run is
    vindle-run space.swf --frames 1 --trace out.txt

    vindle_run_display_space.py RUNNER SOURCE_DIR OUT_DIR

numpy and cairo are the Debian packages python3-numpy and python3-cairo; when
the interpreter running this has neither, the script runs itself again with
/usr/bin/python3, and reports a skip (status 77) when that has none either.
"""
import json
import math
import os
import shutil
import subprocess
import sys
import warnings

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

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from as3_movie_util import differs  # noqa: E402

WIDTH, HEIGHT = 200, 150
F32 = np.float32
INT_MIN, INT_MAX = -(2**31), 2**31 - 1


def f32(v):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return F32(v)


def wrap32(v):
    return (v + 2**31) % 2**32 - 2**31


def twips_from_pixels(px):
    """Pixels times 20 in double precision, truncated toward zero, saturated, NaN 0."""
    v = px * 20.0
    if math.isnan(v):
        return 0
    if v <= INT_MIN:
        return INT_MIN
    if v >= INT_MAX:
        return INT_MAX
    return math.trunc(v)


def round_to_twips(v):
    """An f32 to whole twips: nearest, ties to even; NaN and infinities 0; out of range -2^31."""
    v = F32(v)
    if not np.isfinite(v):
        return 0
    if v >= F32(2147483648.0):
        return INT_MIN
    r = np.rint(v)
    if r < F32(-2147483648.0):
        return INT_MIN
    return int(r)


class Mat:
    """The render model's matrix: a, b, c, d in float32, tx and ty in whole twips."""

    def __init__(self, a=1.0, b=0.0, c=0.0, d=1.0, tx=0, ty=0):
        self.a, self.b, self.c, self.d = f32(a), f32(b), f32(c), f32(d)
        self.tx, self.ty = tx, ty

    @staticmethod
    def from_script(a, b, c, d, tx, ty):
        """transform.matrix = new Matrix(...): terms to float32, translation to twips."""
        return Mat(a, b, c, d, twips_from_pixels(tx), twips_from_pixels(ty))

    def __mul__(self, r):
        """This matrix applied after `r`, every product and sum in float32."""
        l = self
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            out = Mat(F32(l.a * r.a) + F32(l.c * r.b), F32(l.b * r.a) + F32(l.d * r.b),
                      F32(l.a * r.c) + F32(l.c * r.d), F32(l.b * r.c) + F32(l.d * r.d))
            rtx, rty = F32(r.tx), F32(r.ty)
            out.tx = wrap32(round_to_twips(F32(l.a * rtx) + F32(l.c * rty)) + l.tx)
            out.ty = wrap32(round_to_twips(F32(l.b * rtx) + F32(l.d * rty)) + l.ty)
        return out

    def apply(self, x, y):
        """A twips point through the matrix: (round(a x + c y) + tx, round(b x + d y) + ty)."""
        fx, fy = F32(x), F32(y)
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            ox = F32(self.a * fx) + F32(self.c * fy)
            oy = F32(self.b * fx) + F32(self.d * fy)
        return wrap32(round_to_twips(ox) + self.tx), wrap32(round_to_twips(oy) + self.ty)

    def inverse(self):
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            det = F32(self.a * self.d) - F32(self.b * self.c)
            if not abs(det) > np.finfo(np.float32).eps:
                return None
            ftx, fty = F32(self.tx), F32(self.ty)
            out = Mat(self.d / det, -self.b / det, -self.c / det, self.a / det)
            out.tx = round_to_twips((F32(self.c * fty) - F32(self.d * ftx)) / det)
            out.ty = round_to_twips((F32(self.b * ftx) - F32(self.a * fty)) / det)
        return out

    def rect(self, r):
        """The bounds of a twips rectangle's four transformed corners."""
        x0, x1, y0, y1 = r
        pts = [self.apply(x, y) for x, y in ((x0, y0), (x0, y1), (x1, y0), (x1, y1))]
        return (min(p[0] for p in pts), max(p[0] for p in pts), min(p[1] for p in pts), max(p[1] for p in pts))


# The tree of Space.hx: the stage and the root at identity, p and r under the root, q under p.
IDENTITY = Mat()
P = Mat.from_script(1.1, 0.35, -0.6, 0.85, 60.37, 20.05)
Q = Mat.from_script(0.8, -0.3, 0.45, 1.1, 12.345, -8.8)
R = Mat.from_script(-0.9, 0.2, 0.3, 0.7, 180.5, 90.25)
ROOT_TO_STAGE = IDENTITY * IDENTITY
# Each object's matrix to the stage, multiplied from the object up through its parents.
TO_STAGE = {
    "p": IDENTITY * (IDENTITY * P),
    "q": IDENTITY * (IDENTITY * (P * Q)),
    "r": IDENTITY * (IDENTITY * R),
}
# The drawings' bounds in their own space, in twips (x_min, x_max, y_min, y_max): r's
# ellipse (0, 0, 50, 30) and rectangle (5, 35, 30.5, 12.25).
R_SELF = (0, 50 * 20, 0, 945)

LOCALS = [(0.0, 0.0), (0.07, 0.0), (-0.07, 0.0), (1.5, -2.25), (40.0, 30.0), (-13.37, 99.99), (1000.123, -0.05)]
GLOBALS = [(0.0, 0.0), (100.5, 60.25), (33.33, -7.7), (150.0, 120.0), (10.07, 0.0)]


def ellipse(ctx, x, y, w, h):
    ctx.save()
    ctx.translate(x + w / 2, y + h / 2)
    ctx.scale(w / 2, h / 2)
    ctx.new_sub_path()
    ctx.arc(0, 0, 1, 0, 2 * math.pi)
    ctx.close_path()
    ctx.restore()


# The outlines each drawing fills, in its own pixels.
OUTLINES = {
    "q": [
        lambda ctx: ctx.rectangle(0, 0, 40, 30),
        lambda ctx: ellipse(ctx, 55, 5, 30, 30),
        lambda ctx: (ctx.move_to(10, 45), ctx.line_to(50, 50), ctx.line_to(20, 80), ctx.close_path()),
    ],
    "r": [
        lambda ctx: ellipse(ctx, 0, 0, 50, 30),
        lambda ctx: ctx.rectangle(5, 35, 30.5, 12.25),
    ],
}


def grid():
    """The grid points of Space.hx, summed in double precision as the movie sums them."""
    out = []
    y = 3.3
    while y < HEIGHT:
        x = 3.3
        while x < WIDTH:
            out.append((x, y))
            x += 7
        y += 7
    return out


def cairo_hits():
    """For each grid point: its stage twips taken into each drawing's local twips by the
    inverse of the drawing's matrix, then cairo's in_fill on that drawing's outlines."""
    surface = cairo.ImageSurface(cairo.FORMAT_ARGB32, 1, 1)
    ctx = cairo.Context(surface)
    ctx.set_fill_rule(cairo.FILL_RULE_EVEN_ODD)
    inverses = {name: TO_STAGE[name].inverse() for name in OUTLINES}
    out = []
    for x, y in grid():
        gx, gy = ROOT_TO_STAGE.apply(twips_from_pixels(x), twips_from_pixels(y))
        hit = False
        for name, builds in OUTLINES.items():
            lx, ly = inverses[name].apply(gx, gy)
            for build in builds:
                ctx.new_path()
                build(ctx)
                hit = hit or ctx.in_fill(lx / 20, ly / 20)
        out.append("1" if hit else "0")
    return "".join(out)


class Lines:
    """Expected trace lines whose numbers node prints: "\\0N\\0" stands for number N."""

    def __init__(self):
        self.numbers = []
        self.lines = []

    def n(self, v):
        self.numbers.append(float(v))
        return "\0%d\0" % (len(self.numbers) - 1)

    def add(self, *parts):
        self.lines.append(" ".join(parts))

    def text(self):
        script = ("const a = JSON.parse(require('fs').readFileSync(0, 'utf8'));"
                  "process.stdout.write(JSON.stringify(a.map(v => String(v))));")
        printed = json.loads(subprocess.run(["node", "-e", script], input=json.dumps(self.numbers), capture_output=True,
                                            text=True, check=True).stdout)
        out = []
        for line in self.lines:
            parts = line.split("\0")
            out.append("".join(printed[int(p)] if i % 2 else p for i, p in enumerate(parts)))
        return out


def expected_lines():
    e = Lines()
    n = e.n
    for name in ("p", "q", "r"):
        m = TO_STAGE[name]
        e.add("concat", name, n(m.a), n(m.b), n(m.c), n(m.d), n(m.tx / 20), n(m.ty / 20))
    for name in ("p", "q", "r"):
        for x, y in LOCALS:
            gx, gy = TO_STAGE[name].apply(twips_from_pixels(x), twips_from_pixels(y))
            e.add("l2g", name, n(x), n(y), n(gx / 20), n(gy / 20))
    for name in ("p", "q", "r"):
        inv = TO_STAGE[name].inverse()
        for x, y in GLOBALS:
            tx, ty = twips_from_pixels(x), twips_from_pixels(y)
            lx, ly = inv.apply(tx, ty) if inv else (tx, ty)
            e.add("g2l", name, n(x), n(y), n(lx / 20), n(ly / 20))

    # getBounds(root): r's own bounds taken through the stage into the root's space.
    from_stage = ROOT_TO_STAGE.inverse()
    x0, x1, y0, y1 = (from_stage * TO_STAGE["r"]).rect(R_SELF)
    bx, by = x0 / 20, y0 / 20
    bw, bh = x1 / 20 - bx, y1 / 20 - by
    e.add("bounds r", n(bx), n(by), n(bw), n(bh))
    right, bottom = bx + bw, by + bh
    engine = TO_STAGE["r"].rect(R_SELF)
    for x, y in ((bx, by), (right, bottom), (right + 0.05, by + 1), (bx - 0.05, by + 1), (bx + 1, by - 0.05),
                 (bx + 1, bottom + 0.05)):
        px, py = ROOT_TO_STAGE.apply(twips_from_pixels(x), twips_from_pixels(y))
        inside = engine[0] <= px <= engine[1] and engine[2] <= py <= engine[3]
        e.add("bounds hit", n(x), n(y), "true" if inside else "false")
    hits_line = len(e.lines)
    e.add("hits", "")
    # The ellipse's centre on the stage hits its shape and its bounds; off the stage r
    # has no script root (the point is taken as it is) and its shape is not tested.
    cx, cy = TO_STAGE["r"].apply(25 * 20, 15 * 20)
    cx, cy = cx / 20, cy / 20
    px, py = twips_from_pixels(cx), twips_from_pixels(cy)
    inside = engine[0] <= px <= engine[1] and engine[2] <= py <= engine[3]
    e.add("on stage true", "true" if inside else "false")
    e.add("off stage false", "true" if inside else "false")
    return e.text(), hits_line


def compare_hits(traced, want):
    if len(traced) != len(want):
        print("hits: traced %d points, expected %d" % (len(traced), len(want)))
        return False
    wrong = [i for i, (a, b) in enumerate(zip(traced, want)) if a != b]
    points = grid()
    for i in wrong:
        print("hits: (%r, %r) traced %s, cairo %s" % (points[i][0], points[i][1], traced[i], want[i]))
    print("hits: %d of %d grid points differ from cairo's in_fill (%d inside)" % (len(wrong), len(want),
                                                                              want.count("1")))
    # The ellipses are curve outlines in twips, cairo's are arcs: a point within a
    # fraction of a pixel of such an edge may land on either side.
    return len(wrong) <= 2 and want.count("1") > 50


def main():
    runner, source_dir, out = (os.path.abspath(a) for a in sys.argv[1:4])
    for tool in ("haxe", "node"):
        if shutil.which(tool) is None:
            print("%s is not installed" % tool)
            return 1
    os.makedirs(out, exist_ok=True)
    shutil.copyfile(os.path.join(source_dir, "Space.hx"), os.path.join(out, "Space.hx"))
    subprocess.run(["haxe", "-cp", out, "-main", "Space", "-swf", os.path.join(out, "space.swf"), "-swf-version", "10",
                    "-swf-header", "%d:%d:24:FFFFFF" % (WIDTH, HEIGHT), "-D", "native_trace", "-D", "dontWaitStage"],
                   check=True)
    p = subprocess.run([runner, "space.swf", "--frames", "1", "--trace", "out.txt"], cwd=out, capture_output=True,
                       timeout=300)
    if p.returncode != 0:
        print("vindle-run space.swf: status %d\n%s" % (p.returncode, p.stderr.decode("utf-8", "replace")))
        return 1
    with open(os.path.join(out, "out.txt"), encoding="utf-8") as f:
        got = f.read().splitlines()
    want, hits_line = expected_lines()
    status = 0
    traced_hits = got[hits_line][len("hits "):] if len(got) > hits_line and got[hits_line].startswith("hits ") else ""
    if not compare_hits(traced_hits, cairo_hits()):
        status = 1
    # The hit string is compared above, with its tolerance.
    if len(got) > hits_line:
        got = got[:hits_line] + ["hits "] + got[hits_line + 1:]
    if differs("Space traces", got, want):
        status = 1
    return status


if __name__ == "__main__":
    sys.exit(main())
