#!/usr/bin/env python3
"""Shapes the main timeline of an AS3 movie places have AS3 objects: a Haxe
movie is given two DefineShape characters and their PlaceObject2 tags in its
first frame, the second shape linked by a SymbolClass tag to the movie's own
class Star (a Shape subclass), a button linked to Knob (a SimpleButton
subclass), a static text and a morph shape. The movie's main finds both children as Shape
objects (the first named by the player's counter, the second a constructed
Star, by index and by name; the text a StaticText, the morph a MorphShape), moves and draws on the first, and finds the same
object a frame later.

TimelineBitmaps: the same for bitmaps. A Haxe movie is given three
DefineBitsLossless2 images and their PlaceObject2 tags; the second image is
linked to Tile (a Bitmap subclass), the third to Pixels (a BitmapData
subclass). Each child is found as a Bitmap of its class whose bitmapData
reads back the image's pixels (checked against the colours written here),
and a change to those pixels or a new BitmapData shows through the object.

    vindle_run_timeline_as3.py RUNNER SOURCE_DIR OUT_DIR
"""
import os
import shutil
import struct
import subprocess
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import swf_writer as sw  # noqa: E402

EXPECTED = [
    # Children of the timeline are placed before their objects are made.
    "Timeline.hx:9: Star constructed, parent set, graphics true",
    "Timeline.hx:17: Knob constructed, up state true",
    "Timeline.hx:30: children 5",
    "Timeline.hx:31: 0: flash.display.Shape instance0 true 40x40 at 20,10 parent true",
    "Timeline.hx:31: 1: Star star true 20x20 at 60,30 parent true",
    "Timeline.hx:31: 2: Knob knob false 40x40 at 200,0 parent true",
    "Timeline.hx:31: 3: flash.text.StaticText label false 10x10 at 0,200 parent true",
    "Timeline.hx:31: 4: flash.display.MorphShape morph false 1x1 at 0,250 parent true",
    "Timeline.hx:33: by name: Star star true 20x20 at 60,30 parent true",
    "Timeline.hx:34: same object: true",
    "Timeline.hx:35: button: Knob knob false 40x40 at 200,0 parent true",
    "Timeline.hx:37: static text: flash.text.StaticText null",
    "Timeline.hx:38: morph shape: flash.display.MorphShape",
    # A script drawing takes the place of the library shape.
    "Timeline.hx:43: moved: flash.display.Shape instance0 true 10x10 at 100,10 parent true",
    "Timeline.hx:48: next frame: flash.display.Shape instance0 true 10x10 at 100,10 parent true, same true",
]


def tags_of(data):
    """The (code, body) tags of a movie file and its header fields before them."""
    if data[:3] == b"CWS":
        body = zlib.decompress(data[8:])
    else:
        body = data[8:]
    nbits = body[0] >> 3
    rect_len = (5 + 4 * nbits + 7) // 8
    head = body[:rect_len + 4]
    pos = rect_len + 4
    tags = []
    while pos < len(body):
        code_len, = struct.unpack_from("<H", body, pos)
        pos += 2
        code, length = code_len >> 6, code_len & 0x3F
        if length == 0x3F:
            length, = struct.unpack_from("<I", body, pos)
            pos += 4
        tags.append((code, body[pos:pos + length]))
        pos += length
    return data[3], head, tags


def place(depth, cid, tx, ty, name=None):
    flags = 0x02 | 0x04 | (0x20 if name else 0)
    body = bytes([flags]) + struct.pack("<HH", depth, cid) + sw.translate(tx, ty)
    if name:
        body += name.encode() + b"\0"
    return sw.tag(26, body)


def lossless2(cid, pixels):
    """DefineBitsLossless2 of rows of 0xAARRGGBB pixels (opaque or fully transparent, so that
    premultiplied and straight values agree)."""
    data = b"".join(struct.pack(">I", p) for row in pixels for p in row)
    return sw.tag(36, struct.pack("<HBHH", cid, 5, len(pixels[0]), len(pixels)) + zlib.compress(data), long=True)


IMAGES = {
    1: [[0xFFFF0000, 0xFF00FF00, 0xFF0000FF], [0x00000000, 0xFFFFFFFF, 0xFF102030]],
    2: [[0xFF808080, 0xFF010203], [0xFFABCDEF, 0x00000000]],
    3: [[0xFF445566]],
}


def pixels_text(cid):
    return ",".join("%08X" % p for row in IMAGES[cid] for p in row)


def bitmaps_expected():
    def line(i, cls, name, cid, x, y, data_cls="flash.display.BitmapData", smoothing="true"):
        w, h = len(IMAGES[cid][0]), len(IMAGES[cid])
        return ("TimelineBitmaps.hx:39: %d: %s %s %dx%d at %d,%d smoothing %s snapping auto: %s %dx%d %s" %
                (i, cls, name, w, h, x, y, smoothing, data_cls, w, h, pixels_text(cid)))
    return [
        # Children of the timeline are placed before their objects are made.
        "TimelineBitmaps.hx:9: Tile constructed, parent set, bitmapData 2x2",
        "TimelineBitmaps.hx:38: children 3",
        line(0, "flash.display.Bitmap", "instance0", 1, 20, 10),
        # Plain Bitmap objects keep the timeline bitmap's smoothing; Tile's
        # constructor calls Bitmap's with its defaults, smoothing off.
        line(1, "Tile", "tile", 2, 60, 30, smoothing="false"),
        line(2, "flash.display.Bitmap", "pix", 3, 0, 200, "Pixels"),
        "TimelineBitmaps.hx:41: same data object: true",
        "TimelineBitmaps.hx:42: pixels class: true",
        "TimelineBitmaps.hx:45: after setPixel32: FF123456",
        "TimelineBitmaps.hx:47: replaced: flash.display.Bitmap instance0 5x4 at 20,10 smoothing true snapping auto: "
        "flash.display.BitmapData 5x4 " + ",".join(["FF00FF00"] * 20),
    ]


def bitmaps(runner, source_dir, out):
    shutil.copyfile(os.path.join(source_dir, "TimelineBitmaps.hx"), os.path.join(out, "TimelineBitmaps.hx"))
    plain = os.path.join(out, "bitmaps-plain.swf")
    subprocess.run(["haxe", "-cp", out, "-main", "TimelineBitmaps", "-swf", plain, "-swf-version", "10", "-D",
                    "native_trace", "-D", "dontWaitStage", "-dce", "no"], check=True)
    version, head, tags = tags_of(open(plain, "rb").read())
    images = b"".join(lossless2(cid, rows) for cid, rows in IMAGES.items())
    link = sw.tag(76, struct.pack("<H", 2) + struct.pack("<H", 2) + b"Tile\0" + struct.pack("<H", 3) + b"Pixels\0")
    out_tags = b""
    placed = False
    for code, body in tags:
        if code == 82 and not placed:
            out_tags += images + sw.tag(code, body, long=True) + link
            continue
        if code == 1 and not placed:
            out_tags += place(1, 1, 20 * 20, 10 * 20) + place(2, 2, 60 * 20, 30 * 20, "tile") + place(3, 3, 0, 200 * 20, "pix")
            placed = True
        out_tags += sw.tag(code, body, long=len(body) >= 0x3F)
    movie = os.path.join(out, "bitmaps.swf")
    open(movie, "wb").write(sw.swf_file(version, head + out_tags))
    expected = bitmaps_expected()
    status = 0
    for extra in ([], ["--no-avm2-optimizer"]):
        p = subprocess.run([runner, movie, "--frames", "2"] + extra, capture_output=True, timeout=120)
        lines = p.stdout.decode("utf-8", "replace").splitlines()
        if p.returncode != 0 or lines != expected:
            print("TimelineBitmaps, vindle-run %s gave status %d and:\n%s\nexpected:\n%s\nstandard error:\n%s" %
                  (" ".join(extra), p.returncode, "\n".join(lines), "\n".join(expected),
                   p.stderr.decode("utf-8", "replace")))
            status = 1
    return status


def main():
    runner, source_dir, out = sys.argv[1:4]
    if shutil.which("haxe") is None:
        print("haxe is not installed")
        return 1
    os.makedirs(out, exist_ok=True)
    shutil.copyfile(os.path.join(source_dir, "Timeline.hx"), os.path.join(out, "Timeline.hx"))
    plain = os.path.join(out, "plain.swf")
    subprocess.run(["haxe", "-cp", out, "-main", "Timeline", "-swf", plain, "-swf-version", "10", "-D",
                    "native_trace", "-D", "dontWaitStage", "-dce", "no"], check=True)
    version, head, tags = tags_of(open(plain, "rb").read())
    shapes = sw.square_shape(1, 40 * 20, (255, 0, 0)) + sw.square_shape(2, 20 * 20, (0, 0, 255))
    # A button whose four states show the first square.
    record = bytes([0x0F]) + struct.pack("<HH", 1, 1) + sw.translate(0, 0) + bytes([0])
    button = sw.tag(34, struct.pack("<HBH", 3, 0, 0) + record + bytes([0]))
    shapes += button
    # A static text without glyph records and an empty morph shape.
    shapes += sw.tag(11, struct.pack("<H", 4) + sw.rect(0, 200, 0, 200) + sw.translate(0, 0) + bytes([0, 0, 0]))
    shapes += sw.tag(46, struct.pack("<H", 5) + sw.rect(0, 20, 0, 20) + sw.rect(0, 40, 0, 40) +
                     struct.pack("<I", 4) + bytes([0, 0, 0, 0, 0, 0]))
    link = sw.tag(76, struct.pack("<H", 2) + struct.pack("<H", 2) + b"Star\0" + struct.pack("<H", 3) + b"Knob\0")
    out_tags = b""
    placed = False
    for code, body in tags:
        if code == 82 and not placed:  # DoABC: the shapes come first, the link after
            out_tags += shapes + sw.tag(code, body, long=True) + link
            continue
        if code == 1 and not placed:  # the first ShowFrame
            out_tags += (place(1, 1, 20 * 20, 10 * 20) + place(2, 2, 60 * 20, 30 * 20, "star") +
                         place(3, 3, 200 * 20, 0, "knob") + place(4, 4, 0, 200 * 20, "label") +
                         place(5, 5, 0, 250 * 20, "morph"))
            placed = True
        out_tags += sw.tag(code, body, long=len(body) >= 0x3F)
    movie = os.path.join(out, "timeline.swf")
    open(movie, "wb").write(sw.swf_file(version, head + out_tags))
    status = 0
    for extra in ([], ["--no-avm2-optimizer"]):
        p = subprocess.run([runner, movie, "--frames", "3"] + extra, capture_output=True, timeout=120)
        lines = p.stdout.decode("utf-8", "replace").splitlines()
        if p.returncode != 0 or lines != EXPECTED:
            print("vindle-run %s gave status %d and:\n%s\nstandard error:\n%s" %
                  (" ".join(extra), p.returncode, "\n".join(lines), p.stderr.decode("utf-8", "replace")))
            status = 1
    if bitmaps(runner, source_dir, out):
        status = 1
    return status


if __name__ == "__main__":
    sys.exit(main())
