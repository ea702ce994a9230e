#!/usr/bin/env python3
"""Writes the seeds of the text_tags fuzz target: records of a kind byte (0
DefineFont3, 1 DefineText, 2 DefineText2, 3 DefineEditText, 4 CSMTextSettings),
a 16-bit length and a tag body. The seeds hold a font of two square glyphs,
static text in it, fields in it and in a device font, HTML text and advanced
anti-aliasing.

Run: python3 core/fuzz/make-text-tag-seeds.py
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus", "text_tags")


class Bits:
    def __init__(self):
        self.bits = ""

    def u(self, v, n):
        self.bits += format(v & ((1 << n) - 1), "0%db" % n) if n else ""
        return self

    def s(self, v, n):
        return self.u(v, n)

    def take(self):
        b = self.bits + "0" * (-len(self.bits) % 8)
        return bytes(int(b[i:i + 8], 2) for i in range(0, len(b), 8))


def rect(x0, x1, y0, y1):
    n = max(max(abs(v) for v in (x0, x1, y0, y1)).bit_length() + 1, 1)
    return Bits().u(n, 5).s(x0, n).s(x1, n).s(y0, n).s(y1, n).take()


def square_glyph(x0, y0, size):
    """A glyph SHAPE: one fill bit, a move to (x0, y0) with fill 1, four edges."""
    b = Bits().u(1, 4).u(0, 4)  # fill bits, line bits
    b.u(0, 1).u(0b00011, 5).u(13, 5).s(x0, 13).s(y0, 13).u(1, 1)  # style change: move, fill style 0
    for dx, dy in ((size, 0), (0, size), (-size, 0), (0, -size)):
        b.u(1, 1).u(1, 1).u(12 - 2, 4)  # straight edge, 12 bits
        if dx and dy:
            b.u(1, 1).s(dx, 12).s(dy, 12)
        elif dx:
            b.u(0, 1).u(0, 1).s(dx, 12)
        else:
            b.u(0, 1).u(1, 1).s(dy, 12)
    b.u(0, 6)  # end
    return b.take()


def font3(font_id=1, name=b"Seed"):
    codes = (0x41, 0x56)
    shapes = [square_glyph(100, -700, 600), square_glyph(50, -900, 800)]
    n = len(codes)
    offsets, at = [], 4 * n + 4
    for s in shapes:
        offsets.append(at)
        at += len(s)
    body = struct.pack("<HBBB", font_id, 0x80 | 0x08 | 0x04, 0, len(name)) + name + struct.pack("<H", n)
    body += b"".join(struct.pack("<I", o) for o in offsets) + struct.pack("<I", at)
    body += b"".join(shapes) + b"".join(struct.pack("<H", c) for c in codes)
    body += struct.pack("<HHh", 900, 200, 10) + b"".join(struct.pack("<h", 800) for _ in codes)
    body += bytes(n)  # empty bounds
    body += struct.pack("<H", 0)
    return body


def text2(text_id, font_id):
    body = struct.pack("<H", text_id) + rect(0, 4000, 0, 1000) + bytes([0x00])  # identity matrix
    body += bytes([8, 16])
    rec = bytes([0x80 | 8 | 4 | 2 | 1]) + struct.pack("<H", font_id) + bytes([10, 20, 90, 255])
    rec += struct.pack("<hhH", 40, 400, 240) + bytes([3])
    rec += Bits().u(0, 8).s(300, 16).u(1, 8).s(320, 16).u(0, 8).s(300, 16).take()
    return body + rec + b"\x00"


def edit_text(char_id, font_id, text, html=False, outlines=True):
    first = 0x80 | 0x04 | 0x20 | 0x40 | (0x01 if font_id else 0)  # HasText, colour, multiline, wrap, font
    second = 0x08 | (0x02 if html else 0) | (0x01 if outlines else 0) | 0x20  # border, HTML, outlines, layout
    body = struct.pack("<H", char_id) + rect(0, 3000, 0, 1200) + bytes([first, second])
    if font_id:
        body += struct.pack("<HH", font_id, 240)
    body += bytes([0, 0, 0, 255])
    body += bytes([0]) + struct.pack("<HHHh", 40, 40, 0, 20)
    body += b"\0" + text + b"\0"
    return body


def csm(char_id, flags):
    return struct.pack("<HBffB", char_id, flags, 0.0, 0.0, 0)


def record(kind, body):
    return bytes([kind]) + struct.pack("<H", len(body)) + body


def main():
    os.makedirs(OUT, exist_ok=True)
    seeds = {
        "static_text": record(0, font3()) + record(2, text2(2, 1)),
        "static_text_fitted": record(0, font3()) + record(2, text2(2, 1)) + record(4, csm(2, 0x40 | 0x08)),
        "field_embedded_fitted": record(0, font3()) + record(3, edit_text(3, 1, b"AVA\rVA")) +
        record(4, csm(3, 0x40 | 0x10)),
        "field_device_html": record(3, edit_text(4, 0, b"<p align='center'>A<b>V</b></p><li>AV</li>", True, False)),
        "static_text_v1": record(0, font3()) + record(1, text2(2, 1)),
    }
    for name, data in seeds.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
