#!/usr/bin/env python3
"""Script drawing against cairo: movie_clip/draw.js (compiled by js2avm1) is played
for two frames with `vindle-run --frames 2 --png out-%d.png`, and each frame is
compared with cairo drawing the same paths on the same background; the traced
hitTest(x, y, true) grid is compared with cairo's in_fill on the same path
(points within a pixel of the outline are left out).

    drawing_cairo_test.py RUNNER OUT_DIR
"""
import math
import os
import subprocess
import sys

import cairo

HERE = os.path.dirname(os.path.abspath(__file__))
TOOLS = os.path.join(HERE, "..", "..", "..", "tests", "tools")


def quad(ctx, cx, cy, x, y):
    x0, y0 = ctx.get_current_point()
    ctx.curve_to(x0 + 2 / 3 * (cx - x0), y0 + 2 / 3 * (cy - y0), x + 2 / 3 * (cx - x), y + 2 / 3 * (cy - y), x, y)


def shape_path(ctx):
    ctx.move_to(20, 20)
    ctx.line_to(120, 20)
    quad(ctx, 160, 70, 120, 120)
    ctx.line_to(20, 120)
    ctx.line_to(20, 20)
    ctx.close_path()


def rect_path(ctx, x0, y0, x1, y1):
    ctx.move_to(x0, y0)
    ctx.line_to(x1, y0)
    ctx.line_to(x1, y1)
    ctx.line_to(x0, y1)
    ctx.close_path()


def scene(width, height, background, frame):
    surface = cairo.ImageSurface(cairo.FORMAT_ARGB32, width, height)
    ctx = cairo.Context(surface)
    ctx.set_source_rgb(*background)
    ctx.paint()
    ctx.set_fill_rule(cairo.FILL_RULE_EVEN_ODD)
    shape_path(ctx)
    ctx.set_source_rgb(1, 0, 0)
    ctx.fill()
    ctx.move_to(200, 30)
    ctx.line_to(300, 80)
    ctx.line_to(220, 130)
    ctx.set_line_width(6)
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    ctx.set_line_join(cairo.LINE_JOIN_ROUND)
    ctx.set_source_rgb(0, 0, 1)
    ctx.stroke()
    rect_path(ctx, 60, 60, 180, 180)
    ctx.set_source_rgba(0, 1, 0, 127 / 255)
    ctx.fill()
    if frame >= 2:
        g = cairo.LinearGradient(300, 0, 500, 0)
        g.add_color_stop_rgb(0, 1, 0, 0)
        g.add_color_stop_rgb(1, 0, 0, 1)
        rect_path(ctx, 300, 200, 500, 300)
        ctx.set_source(g)
        ctx.fill()
        r = cairo.RadialGradient(120, 300, 0, 120, 300, 60)
        r.add_color_stop_rgb(0, 1, 1, 0)
        r.add_color_stop_rgb(1, 0, 0, 128 / 255)
        rect_path(ctx, 60, 240, 180, 360)
        ctx.set_source(r)
        ctx.fill()
    surface.flush()
    return surface


def pixels(surface):
    w, h, stride = surface.get_width(), surface.get_height(), surface.get_stride()
    data = bytes(surface.get_data())
    out = []
    for y in range(h):
        row = data[y * stride:y * stride + w * 4]
        out.append([(row[i + 2], row[i + 1], row[i]) for i in range(0, w * 4, 4)])
    return out


def compare(name, got, want):
    """Fails when more than 60 pixels differ by more than 48 in a channel, or the
    mean difference over the picture is above 0.3."""
    failures = []
    h, w = len(want), len(want[0])
    total = 0
    bad = 0
    for y in range(h):
        for x in range(w):
            d = max(abs(a - b) for a, b in zip(got[y][x], want[y][x]))
            total += d
            if d > 48:
                bad += 1
    mean = total / (w * h)
    # Anti-aliased edges differ between rasterisers; a few dozen pixels of the
    # shapes' outlines (several thousand long) may.
    if bad > 60 or mean > 0.3:
        failures.append(f"{name}: {bad} pixels differ by more than 48, mean difference {mean:.3f}")
    return failures


def main():
    runner, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    swf = os.path.join(out, "draw.swf")
    subprocess.run([sys.executable, os.path.join(TOOLS, "js2avm1"), os.path.join(HERE, "movie_clip", "draw.js"),
                    "--swf", "8", "-o", swf], check=True)
    trace = os.path.join(out, "draw.trace")
    subprocess.run([runner, swf, "--frames", "2", "--png", os.path.join(out, "out-%d.png"), "--trace", trace],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    failures = []
    checks = 0
    for frame in (1, 2):
        got_surface = cairo.ImageSurface.create_from_png(os.path.join(out, f"out-{frame}.png"))
        got = pixels(got_surface)
        bg = tuple(c / 255 for c in got[395][545])
        want_surface = scene(got_surface.get_width(), got_surface.get_height(), bg, frame)
        want_surface.write_to_png(os.path.join(out, f"cairo-{frame}.png"))
        failures += compare(f"frame {frame}", got, pixels(want_surface))
        checks += 1

    # hitTest(x, y, true) against in_fill.
    probe = cairo.Context(cairo.ImageSurface(cairo.FORMAT_ARGB32, 1, 1))
    probe.set_fill_rule(cairo.FILL_RULE_EVEN_ODD)
    shape_path(probe)
    rows = open(trace).read().split()
    ys = list(range(4, 140, 8))
    xs = list(range(4, 180, 8))
    mismatched = []
    if len(rows) != len(ys):
        failures.append(f"hitTest grid: {len(rows)} rows traced, expected {len(ys)}")
    else:
        for row, y in zip(rows, ys):
            for ch, x in zip(row, xs):
                near = {probe.in_fill(x + dx, y + dy) for dx, dy in ((0, 0), (1, 0), (-1, 0), (0, 1), (0, -1))}
                if len(near) != 1:
                    continue
                if (ch == "1") != near.pop():
                    mismatched.append((x, y))
    if mismatched:
        failures.append(f"hitTest grid: differs from in_fill at {mismatched}")
    checks += 1
    for f in failures:
        print(f)
    print(f"{checks - len(failures)} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
