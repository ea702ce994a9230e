#!/usr/bin/env python3
"""The flash.geom value classes Point, Rectangle, Matrix and ColorTransform,
modelled from their rules in double precision (exact fractions where the
operations are exact), with numbers printed by node's Number to String.

Prints one line per case of geometry_classes_test.cpp: the case name, a tab and
the text the case traces. The cases marked "math" call Math functions.
"""
import json
import math
import subprocess
import sys

NUMBERS = []


def n(x):
    """A placeholder for the number x, printed by node at the end."""
    NUMBERS.append(float(x))
    return "\x00%d\x00" % (len(NUMBERS) - 1)


def b(x):
    return "true" if x else "false"


class Point:
    def __init__(self, x=0.0, y=0.0):
        self.x, self.y = float(x), float(y)

    def __str__(self):
        return "(x=" + n(self.x) + ", y=" + n(self.y) + ")"

    @property
    def length(self):
        return math.sqrt(self.x * self.x + self.y * self.y)

    def normalize(self, t):
        ln = self.length
        if ln > 0:
            f = t / ln
            self.x, self.y = self.x * f, self.y * f


def interpolate(p1, p2, f):
    return Point(p2.x - (p2.x - p1.x) * f, p2.y - (p2.y - p1.y) * f)


class Rect:
    def __init__(self, x=0.0, y=0.0, w=0.0, h=0.0):
        self.x, self.y, self.w, self.h = float(x), float(y), float(w), float(h)

    def __str__(self):
        return "(x=" + n(self.x) + ", y=" + n(self.y) + ", w=" + n(self.w) + ", h=" + n(self.h) + ")"

    def empty(self):
        return self.w <= 0 or self.h <= 0

    def contains(self, px, py):
        return px >= self.x and px < self.x + self.w and py >= self.y and py < self.y + self.h

    def contains_rect(self, r):
        right, bottom = self.x + self.w, self.y + self.h
        rr, rb = r.x + r.w, r.y + r.h
        return (r.x >= self.x and r.x < right and r.y >= self.y and r.y < bottom and rr > self.x and
                rr <= right and rb > self.y and rb <= bottom)

    def intersection(self, r):
        out = Rect()
        if self.empty() or r.empty():
            return out
        out.x, out.y = max(self.x, r.x), max(self.y, r.y)
        out.w = min(self.x + self.w, r.x + r.w) - out.x
        out.h = min(self.y + self.h, r.y + r.h) - out.y
        if out.w <= 0 or out.h <= 0:
            out = Rect()
        return out

    def union(self, r):
        if self.empty():
            return Rect(r.x, r.y, r.w, r.h)
        if r.empty():
            return Rect(self.x, self.y, self.w, self.h)
        x, y = min(self.x, r.x), min(self.y, r.y)
        return Rect(x, y, max(self.x + self.w, r.x + r.w) - x, max(self.y + self.h, r.y + r.h) - y)


class Matrix:
    def __init__(self, a=1.0, b=0.0, c=0.0, d=1.0, tx=0.0, ty=0.0):
        self.v = [float(a), float(b), float(c), float(d), float(tx), float(ty)]

    def __str__(self):
        a, b_, c, d, tx, ty = self.v
        return ("(a=" + n(a) + ", b=" + n(b_) + ", c=" + n(c) + ", d=" + n(d) + ", tx=" + n(tx) + ", ty=" +
                n(ty) + ")")

    def invert(self):
        a, b_, c, d, tx, ty = self.v
        det = a * d - c * b_

        def div(p, q):
            if q == 0:
                if p == 0 or math.isnan(p):
                    return math.nan
                return math.copysign(math.inf, p) * math.copysign(1.0, q)
            return p / q

        self.v = [div(d, det), div(b_, -det), div(c, -det), div(a, det), div(d * tx - c * ty, -det),
                  div(b_ * tx - a * ty, det)]

    def concat(self, m):
        a, b_, c, d, tx, ty = self.v
        ma, mb, mc, md, mtx, mty = m.v
        self.v = [ma * a + mc * b_, mb * a + md * b_, ma * c + mc * d, mb * c + md * d, ma * tx + mc * ty + mtx,
                  mb * tx + md * ty + mty]

    def rotate(self, angle):
        s, k = math.sin(angle), math.cos(angle)
        a, b_, c, d, tx, ty = self.v
        self.v = [k * a - s * b_, s * a + k * b_, k * c - s * d, s * c + k * d, k * tx - s * ty, s * tx + k * ty]

    def scale(self, sx, sy):
        a, b_, c, d, tx, ty = self.v
        self.v = [a * sx, b_ * sy, c * sx, d * sy, tx * sx, ty * sy]

    def translate(self, dx, dy):
        self.v[4] += dx
        self.v[5] += dy

    def create_box(self, sx, sy, r=0.0, tx=0.0, ty=0.0):
        self.v = [1.0, 0.0, 0.0, 1.0, 0.0, 0.0]
        self.rotate(r)
        self.scale(sx, sy)
        self.translate(tx, ty)

    def transform_point(self, x, y):
        a, b_, c, d, tx, ty = self.v
        return Point(a * x + c * y + tx, b_ * x + d * y + ty)

    def delta_transform_point(self, x, y):
        a, b_, c, d, _, _ = self.v
        return Point(a * x + c * y, b_ * x + d * y)


class ColorTransform:
    NAMES = ["redMultiplier", "greenMultiplier", "blueMultiplier", "alphaMultiplier", "redOffset", "greenOffset",
             "blueOffset", "alphaOffset"]

    def __init__(self, *v):
        self.v = [float(x) for x in v] + [1.0, 1.0, 1.0, 1.0, 0.0, 0.0, 0.0, 0.0][len(v):]

    def __str__(self):
        return "(" + ", ".join(name + "=" + n(x) for name, x in zip(self.NAMES, self.v)) + ")"

    def set_color(self, c):
        self.v[0:3] = [0.0, 0.0, 0.0]
        self.v[4:7] = [float((c >> 16) & 255), float((c >> 8) & 255), float(c & 255)]

    def color(self):
        def i32(x):
            return int(x) & 0xFFFFFFFF  # the offsets here are whole and small

        return (i32(self.v[4]) << 16 | i32(self.v[5]) << 8 | i32(self.v[6])) & 0xFFFFFFFF

    def concat(self, s):
        for ch in (3, 0, 1, 2):
            self.v[ch + 4] = self.v[ch + 4] + self.v[ch] * s.v[ch + 4]
            self.v[ch] = self.v[ch] * s.v[ch]


def cases():
    out = []

    def case(name, text):
        out.append((name, text))

    case("point default", str(Point()))
    case("point fraction", str(Point(1.5, -2)))
    case("point interpolate", str(interpolate(Point(0, 0), Point(10, 10), 0.25)))
    case("point interpolate far", str(interpolate(Point(1, 2), Point(-3, 7.5), 1.75)))
    case("point nan equals", b(False))
    p = Point(1, 2)
    p.x, p.y = p.x + 0.5, p.y + -4
    case("point offset add subtract", str(p) + " " + str(Point(p.x + 3, p.y + 4)) + " " + str(Point(p.x - 3, p.y - 4)))
    case("rect contains edges", b(Rect(0, 0, 10, 10).contains(10, 5)) + " " + b(Rect(0, 0, 10, 10).contains(0, 0)))
    case("rect contains rect", b(Rect(0, 0, 10, 10).contains_rect(Rect(0, 0, 10, 10))) + " " +
         b(Rect(0, 0, 10, 10).contains_rect(Rect(0, 5, 0, 1))))
    case("rect text", str(Rect(1, 2, 3, 4)))
    r = Rect(0, 0, 10, 10)
    r.w, r.x = r.w + (r.x - 5), 5.0
    case("rect left", str(r))
    r = Rect(1, 1, 4, 4)
    r.x, r.w, r.y, r.h = r.x - 0.5, r.w + 2 * 0.5, r.y - -1, r.h + 2 * -1
    case("rect inflate", str(r) + " " + b(r.empty()))
    r = Rect(2, 3, 4, 5)
    r.w, r.h, r.x, r.y = r.w + (r.x - 1), r.h + (r.y - 1), 1.0, 1.0
    case("rect top left", str(r) + " " + str(Point(r.x + r.w, r.y + r.h)))
    case("rect union with empty", str(Rect(100, 100, 0, 0).union(Rect(0, 0, 1, 1))))
    m = Matrix(2, 0, 0, 2, 10, 10)
    m.invert()
    case("matrix invert", str(m))
    m = Matrix(0, 0, 0, 0, 0, 0)
    m.invert()
    case("matrix invert zero", str(m))
    m = Matrix(0.5, 0.25, -1, 3, 7, -2)
    m.invert()
    case("matrix invert skew", str(m))
    case("matrix default", str(Matrix()))
    m = Matrix(1, 2, 3, 4, 5, 6)
    m.concat(Matrix(0.5, -1, 2, 0.25, 10, 20))
    m.scale(3, -0.5)
    m.translate(0.1, 0.2)
    case("matrix concat scale translate", str(m))
    case("matrix points", str(m.transform_point(1.5, -2)) + " " + str(m.delta_transform_point(1.5, -2)))
    ct = ColorTransform(0.5, 1, 1, 0.75, 0, 0, 0, 9)
    ct.set_color(0xFF8000)
    case("color transform color", str(ct) + " " + n(ct.color()))
    case("color transform default", str(ColorTransform()))
    ct = ColorTransform(0.5, 2, 1, 0.25, 10, -20, 30, 40)
    ct.concat(ColorTransform(2, 0.5, 0.1, 3, 1, 2, 3, 4))
    case("color transform concat", str(ct))
    # Cases that call Math functions.
    p = Point(3, 4)
    p.normalize(10)
    q = Point(0, 0)
    q.normalize(5)
    case("math point normalize", str(p) + " " + str(q) + " " + n(Point(3, 4).length))
    case("math point distance polar", n(math.sqrt(3 * 3 + 4 * 4)) + " " + str(Point(2 * math.cos(0.5), 2 * math.sin(0.5))))
    case("math rect intersection", str(Rect(0, 0, 10, 10).intersection(Rect(10, 0, 5, 5))) + " " +
         str(Rect(0, 0, 10, 10).intersection(Rect(5, -5, 10, 10))))
    case("math rect union", str(Rect(0, 0, 10, 10).union(Rect(5, -5, 10, 10))))
    m = Matrix()
    m.create_box(1638.4 / 1638.4, 1638.4 / 1638.4, 0, 0 + 1638.4 / 2, 0 + 1638.4 / 2)
    case("math matrix gradient box", str(m))
    m = Matrix(1, 0, 0, 1, 10, 0)
    m.rotate(math.pi / 6)
    case("math matrix rotate", str(m))
    return out


def main():
    rows = cases()
    script = "for (const x of JSON.parse(process.argv[1])) console.log(String(x));"
    numbers = json.dumps([x if math.isfinite(x) else None for x in NUMBERS])
    printed = subprocess.run(["node", "-e", script, numbers], capture_output=True, text=True, check=True).stdout
    texts = printed.split("\n")
    for i, x in enumerate(NUMBERS):
        if not math.isfinite(x):
            texts[i] = "NaN" if math.isnan(x) else ("Infinity" if x > 0 else "-Infinity")
    for name, text in rows:
        parts = text.split("\x00")
        line = "".join(texts[int(p)] if k % 2 else p for k, p in enumerate(parts))
        sys.stdout.write(name + "\t" + line + "\n")


if __name__ == "__main__":
    main()
