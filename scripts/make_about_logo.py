#!/usr/bin/env python3
"""Draws the About window's logo (desktop/resources/about_logo.png): a rounded
tile with a gradient and a white "V" made of two strokes, written with the
standard library only (zlib and struct)."""
import math
import struct
import sys
import zlib

W, H = 700, 260


def clamp(v):
    return max(0.0, min(1.0, v))


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = clamp(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def rounded_box_distance(px, py, x0, y0, x1, y1, r):
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    hx, hy = (x1 - x0) / 2 - r, (y1 - y0) / 2 - r
    qx, qy = abs(px - cx) - hx, abs(py - cy) - hy
    return math.hypot(max(qx, 0), max(qy, 0)) + min(max(qx, qy), 0) - r


def pixel(x, y):
    px, py = x + 0.5, y + 0.5
    # The tile.
    d = rounded_box_distance(px, py, 10, 10, H - 10, H - 10, 48)
    tile = clamp(0.5 - d)
    t = (px + py) / (2 * H)
    r, g, b = 0.10 + 0.45 * t, 0.35 + 0.25 * t, 0.85 - 0.35 * t
    # The "V".
    v = min(segment_distance(px, py, 70, 70, 130, 190), segment_distance(px, py, 130, 190, 190, 70))
    mark = clamp(18.5 - v) * tile
    r, g, b = r + (1 - r) * mark, g + (1 - g) * mark, b + (1 - b) * mark
    # Three bars beside the tile, the "play" lines of a player.
    bar = 0.0
    for i, length in enumerate((380, 300, 340)):
        yb = 80 + i * 50
        bd = rounded_box_distance(px, py, 290, yb, 290 + length, yb + 26, 13)
        bar = max(bar, clamp(0.5 - bd))
    a = max(tile, bar)
    if bar > tile:
        r, g, b = 0.20, 0.45, 0.80
    return bytes([int(r * 255 + 0.5), int(g * 255 + 0.5), int(b * 255 + 0.5), int(a * 255 + 0.5)])


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def main(out):
    rows = b"".join(b"\x00" + b"".join(pixel(x, y) for x in range(W)) for y in range(H))
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")
    with open(out, "wb") as f:
        f.write(png)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "desktop/resources/about_logo.png")
