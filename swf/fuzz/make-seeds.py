#!/usr/bin/env python3
"""Writes the seed corpus of the tag reader fuzz target (corpus/tag_reader).

Seeds are the tag streams of the real fixtures (ffmpeg, Haxe) and small
hand-made inputs. The first byte of a seed is the SWF version for a tag stream,
or 0x80 + n to run record reader n directly (see tag_reader_fuzz.cpp)."""
import os
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus", "tag_reader")
FIXTURES = os.path.join(HERE, "..", "tests", "fixtures")
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "tools"))
from swf_writer import tag  # noqa: E402


def stream_of(path):
    d = open(path, "rb").read()
    body = zlib.decompress(d[8:]) if d[:1] == b"C" else d[8:]
    nbits = body[0] >> 3
    skip = (5 + 4 * nbits + 7) // 8 + 4
    return bytes([d[3]]) + body[skip:]


def main():
    os.makedirs(OUT, exist_ok=True)
    seeds = {}
    for name in ("mjpeg.swf", "flv.swf", "haxe.swf"):
        seeds["real_" + name.replace(".swf", "")] = stream_of(os.path.join(FIXTURES, name))

    place2 = tag(26, bytes([0x06, 1, 0, 7, 0, 0x00]))
    sprite = tag(39, struct.pack("<HH", 10, 1) + place2 + tag(1, b"") + tag(0, b""))
    seeds["nested_sprite"] = bytes([8]) + tag(39, struct.pack("<HH", 11, 1) + sprite + tag(0, b""), True) + tag(0, b"")

    small = b"".join([
        tag(9, bytes([1, 2, 3])),
        tag(69, struct.pack("<I", 0x19)),
        tag(24, b""),
        tag(43, b"label\x00\x01"),
        tag(5, struct.pack("<HH", 1, 2)),
        tag(28, struct.pack("<H", 2)),
        tag(40, b"\x01\x00name\x00"),
        tag(56, struct.pack("<HH", 1, 3) + b"exp\x00"),
        tag(71, b"url\x00\x01\x00" + struct.pack("<HH", 1, 3) + b"imp\x00"),
        tag(86, bytes([1, 0]) + b"Scene 1\x00" + bytes([1, 0]) + b"start\x00"),
        tag(63, bytes(range(16))),
        tag(65, struct.pack("<HH", 256, 15)),
        tag(76, struct.pack("<HH", 1, 0) + b"Main\x00"),
        tag(82, struct.pack("<I", 1) + b"frame\x00" + bytes([16, 0, 46, 0])),
        tag(87, struct.pack("<HI", 4, 0) + b"data"),
        tag(93, bytes(2 + 32)),
        tag(60, struct.pack("<HHHH", 1, 10, 320, 240) + bytes([0x03, 2])),
        tag(61, struct.pack("<HH", 1, 0) + b"\x00\x00"),
        tag(14, struct.pack("<HB", 3, 0x2E) + struct.pack("<I", 100) + b"\xff\xfb"),
        tag(15, struct.pack("<H", 3) + bytes([0x0F]) + struct.pack("<IIH", 1, 2, 3) + bytes([1]) + bytes(8)),
        tag(18, bytes([0x2A, 0x2A, 0x40, 0x02, 0x00, 0x00])),
        tag(20, struct.pack("<HBHHB", 5, 3, 2, 2, 1) + b"\x78\x9c"),
        tag(35, struct.pack("<HI", 6, 2) + b"\xff\xd8" + b"\x78"),
        tag(90, struct.pack("<HIh", 6, 2, 256) + b"\xff\xd8"),
        tag(23, struct.pack("<H", 1) + bytes([0x40 | 0x20 | 0x10, 0x00, 0x08])),
        tag(17, struct.pack("<HH", 1, 3) + bytes([0x10])),
        tag(73, struct.pack("<HB", 1, 0x40) + bytes(10)),
        tag(74, struct.pack("<HB", 1, 0x48) + bytes(9)),
        tag(88, b"\x01\x00Font\x00(c)\x00"),
        tag(91, b"\x01\x00\x07F\x00abc"),
        tag(13, b"\x01\x00\x02ab\x01" + bytes([65, 0, 66, 0])),
        tag(62, b"\x01\x00\x02ab\x00\x01AB"),
        tag(37, struct.pack("<H", 4) + bytes([0x00]) + struct.pack("<H", 0x2085) + struct.pack("<HHBBBBBHHhh", 1, 240, 0, 0, 0, 255, 0, 0, 0, 0, 0) + b"v\x00hi\x00"),
        tag(1, b""),
        tag(0, b""),
    ])
    seeds["small_tags"] = bytes([10]) + small

    # Records run directly: 0x87 filters, 0x85 PlaceObject3, 0x8E clip actions, 0x8A text.
    seeds["filter_blur"] = bytes([0x87, 1]) + struct.pack("<ii", 65536, 65536) + bytes([0x08])
    seeds["filter_convolution"] = bytes([0x87, 5, 2, 2]) + struct.pack("<ff", 1.0, 0.0) + struct.pack("<4f", 0, 1, 1, 0) + bytes([1, 2, 3, 4, 3])
    seeds["filter_gradient_bevel"] = bytes([0x87, 7, 2]) + bytes([255, 0, 0, 255, 0, 0, 255, 255, 0, 255]) + bytes(19)
    seeds["filter_color_matrix"] = bytes([0x87, 6]) + struct.pack("<20f", *([1, 0, 0, 0, 0] * 4))
    seeds["place_object3"] = bytes([0x85]) + struct.pack("<HH", 0x0001 | 0x0100 | 0x0200 | 0x0400 | 0x2000 | 0x4000 | 0x0020, 1) + b"inst\x00" + bytes([1, 1]) + bytes(8) + bytes([8, 3, 1, 1]) + bytes(4)
    seeds["clip_actions"] = bytes([0x8E]) + struct.pack("<HIII", 0, 0x20001, 1, 1) + bytes([0x07]) + struct.pack("<III", 0x20000, 2, 0) + bytes([0x41, 0x07]) + struct.pack("<I", 0)
    seeds["text2"] = bytes([0x8A]) + struct.pack("<H", 2) + bytes([0x00, 0x00, 4, 4, 0x8F]) + struct.pack("<H", 1) + bytes([1, 2, 3, 4]) + struct.pack("<hhH", 1, 2, 240) + bytes([2, 0x12, 0x34, 0]) + bytes([0])
    for name, data in seeds.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
