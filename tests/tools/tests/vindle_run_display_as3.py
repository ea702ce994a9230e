#!/usr/bin/env python3
"""Haxe movies that drive the AS3 display classes, run through vindle-run.

Props, Containers and Leaves print tables of property rules, child-list
changes and the leaf classes' members; Scripts traces the frame scripts of a
three-frame library clip (Reel) over five frames; Extras the smaller members
(metaData, the sound transforms, the 3D point stubs, trackAsMenu); Beeps
plays a library clip's tone through its own and its parent's sound transform
(each 0.5), and the mixer's output (--audio) must peak at a quarter of the tone,
compared line by line with their .expected files. Tree builds, nests,
reorders, masks and removes sprites of library symbols; it runs as
    vindle-run tree.swf --frames 3 --trace out.txt --display-list dl.txt --png out-%d.png
and its traces and tree must equal Tree.expected and Tree.dl.expected, its
frames the frames of a timeline movie that places the same final tree.
Looks sets a scrollRect, blend modes, filters and an opaque background by
script and changes some on frames 2 and 3; its three frames must be the bytes
of a timeline movie placing the same (the scrollRect as a mask of its window,
the rest with PlaceObject3).

The library symbols (a red and a blue 40 x 40 square, each in a sprite linked
to the classes RedBox and BlueBox, and an image linked to Pic) come from an asset movie made here, which
the programs take with -swf-lib and bind with @:bind.

    vindle_run_display_as3.py RUNNER SOURCE_DIR OUT_DIR
"""
import math
import os
import shutil
import struct
import subprocess
import sys
import wave
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import swf_writer as sw  # noqa: E402

from as3_movie_util import read_lines, differs

RED, BLUE = (255, 0, 0), (0, 0, 255)
BOX = 40 * 20


def place2(depth, cid, tx=0, ty=0, clip_depth=None):
    flags = 0x02 | 0x04 | (0x40 if clip_depth is not None else 0)
    body = bytes([flags]) + struct.pack("<HH", depth, cid) + sw.translate(tx, ty)
    if clip_depth is not None:
        body += struct.pack("<H", clip_depth)
    return sw.tag(26, body)


def sprite(cid, tags):
    return sw.tag(39, struct.pack("<HH", cid, 1) + tags + sw.tag(1) + sw.tag(0), long=True)


def boxes():
    """Shapes 1 (red) and 3 (blue), each alone in sprite 2 and 4."""
    return (sw.square_shape(1, BOX, RED) + sprite(2, place2(1, 1)) + sw.square_shape(3, BOX, BLUE) +
            sprite(4, place2(1, 3)))


TONE_PEAK = 16000


def tone_sound(cid):
    """DefineSound `cid`: one second of a 440 Hz sine, 16-bit mono PCM at 44.1 kHz."""
    n = 44100
    samples = struct.pack("<%dh" % n, *(round(TONE_PEAK * math.sin(2 * math.pi * 440 * i / 44100)) for i in range(n)))
    return sw.tag(14, struct.pack("<HBI", cid, (3 << 4) | (3 << 2) | (1 << 1), n) + samples, long=True)


def asset_movie():
    # Image 5: 3 x 2 opaque green pixels (DefineBitsLossless2, 32-bit ARGB).
    image = sw.tag(36, struct.pack("<HBHH", 5, 5, 3, 2) + zlib.compress(bytes([255, 0, 255, 0]) * 6), long=True)
    body = struct.pack("<H", 5)
    for cid, name in ((2, b"RedBox"), (4, b"BlueBox"), (5, b"Pic"), (6, b"Reel"), (8, b"Beeper")):
        body += struct.pack("<H", cid) + name + b"\0"
    # Sprite 6: three empty frames, for frame scripts; sprite 8 starts sound 7
    # on its first frame.
    reel = sw.tag(39, struct.pack("<HH", 6, 3) + sw.tag(1) * 3 + sw.tag(0), long=True)
    beeper = tone_sound(7) + sw.tag(39, struct.pack("<HH", 8, 1) + sw.tag(15, struct.pack("<HB", 7, 0)) + sw.tag(1) +
                                    sw.tag(0), long=True)
    tags = sw.tag(69, struct.pack("<I", 0x08)) + boxes() + image + reel + beeper + sw.tag(76, body, long=True)
    tags += sw.tag(1) + sw.tag(0)
    return sw.movie(10, tags, 200 * 20, 150 * 20)


def tree_twin():
    """The final tree of Tree.hx placed by the timeline: blue b under red a, the
    mask m clipping the group g (red at its origin, blue 20 pixels right)."""
    tags = sw.tag(69, struct.pack("<I", 0x08)) + sw.tag(9, bytes([255, 255, 255])) + boxes()
    tags += sprite(5, place2(1, 2) + place2(2, 4, 20 * 20, 0))
    tags += place2(1, 4, 30 * 20, 20 * 20) + place2(2, 2, 10 * 20, 10 * 20)
    tags += place2(3, 2, 110 * 20, 60 * 20, clip_depth=4) + place2(4, 5, 100 * 20, 50 * 20)
    tags += sw.tag(1) + sw.tag(0)
    return sw.movie(10, tags, 200 * 20, 150 * 20)


def place3(depth, cid=None, tx=None, ty=None, clip_depth=None, filters=None, blend=None, background=None):
    """PlaceObject3: places `cid` at `depth`, or changes the object there when `cid` is None."""
    flags = (0x02 if cid is not None else 0x01) | (0x04 if tx is not None else 0) | (0x40 if clip_depth is not None
                                                                                     else 0)
    flags |= (0x0100 if filters is not None else 0) | (0x0200 if blend is not None else 0)
    flags |= 0x4000 if background is not None else 0
    body = struct.pack("<HH", flags, depth)
    if cid is not None:
        body += struct.pack("<H", cid)
    if tx is not None:
        body += sw.translate(tx, ty)
    if clip_depth is not None:
        body += struct.pack("<H", clip_depth)
    if filters is not None:
        body += bytes([len(filters)]) + b"".join(filters)
    if blend is not None:
        body += bytes([blend])
    if background is not None:
        body += bytes(background)
    return sw.tag(70, body)


def fixed(v, frac=16):
    return struct.pack("<i" if frac == 16 else "<h", int(v * (1 << frac)))


def looks_twin():
    """Looks.hx by the timeline: the pair (red at its origin, blue at (20, 20)) under a
    40 x 40 mask where the script scrolls it, the blended boxes, the filtered box
    (a blur, a glow from frame 2) and the pair on a green background (gone on frame 3)."""
    DIFFERENCE, SCREEN, NORMAL = 7, 4, 1
    blur = bytes([1]) + fixed(4) + fixed(4) + bytes([1 << 3])
    # Glow: colour, blur x and y, strength 8.8, flags (composite source, one pass).
    glow = bytes([2]) + bytes([0, 255, 0, 255]) + fixed(6) + fixed(6) + fixed(2, 8) + bytes([0x20 | 1])
    px = 20
    tags = sw.tag(69, struct.pack("<I", 0x08)) + sw.tag(9, bytes([255, 255, 255])) + boxes()
    tags += sprite(5, place2(1, 2) + place2(2, 4, 20 * px, 20 * px))
    tags += place3(1, 2, 10 * px, 10 * px, clip_depth=2) + place3(2, 5, 0, 0)
    tags += place3(3, 2, 60 * px, 10 * px) + place3(4, 4, 80 * px, 30 * px, blend=DIFFERENCE)
    tags += place3(5, 4, 130 * px, 10 * px) + place3(6, 2, 150 * px, 30 * px, blend=SCREEN)
    tags += place3(7, 2, 20 * px, 80 * px, filters=[blur])
    tags += place3(8, 5, 100 * px, 80 * px, background=(0, 255, 0, 255))
    tags += sw.tag(1)
    tags += place3(7, filters=[glow]) + sw.tag(1)
    tags += place3(4, blend=NORMAL) + place3(8, background=(0, 0, 0, 0)) + sw.tag(1)
    tags += sw.tag(0)
    return sw.movie(10, tags, 200 * 20, 150 * 20, frames=3)


def same_frames(what, ours_pattern, twin_pattern, frames=3):
    """True when frames 1..`frames` of both runs are the same bytes."""
    ok = True
    for frame in range(1, frames + 1):
        with open(ours_pattern % frame, "rb") as f:
            ours = f.read()
        with open(twin_pattern % frame, "rb") as f:
            twin = f.read()
        if ours != twin:
            print("%s: frame %d differs from the timeline twin's" % (what, frame))
            ok = False
    return ok


def wav_peak(path):
    with wave.open(path, "rb") as w:
        if w.getsampwidth() != 2:
            return 0
        data = w.readframes(w.getnframes())
    samples = struct.unpack("<%dh" % (len(data) // 2), data)
    return max(abs(v) for v in samples) if samples else 0


def compile_program(source_dir, out, name, version):
    shutil.copyfile(os.path.join(source_dir, name + ".hx"), os.path.join(out, name + ".hx"))
    movie = os.path.join(out, "%s-%d.swf" % (name.lower(), version))
    subprocess.run(["haxe", "-cp", out, "-main", name, "-swf", movie, "-swf-version", str(version), "-swf-lib",
                    os.path.join(out, "assets.swf"), "-swf-header", "200:150:24:FFFFFF", "-D", "native_trace",
                    "-D", "dontWaitStage"], check=True)
    return movie


def run(runner, args):
    p = subprocess.run([runner] + args, capture_output=True, timeout=300)
    if p.returncode != 0:
        print("vindle-run %s: status %d\n%s" % (" ".join(args), p.returncode, p.stderr.decode("utf-8", "replace")))
    return p


def main():
    runner, source_dir, out = sys.argv[1:4]
    if shutil.which("haxe") is None:
        print("haxe is not installed")
        return 1
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "assets.swf"), "wb") as f:
        f.write(asset_movie())
    status = 0

    for name, version, frames in (("Props", 10, 1), ("Containers", 11, 1), ("Leaves", 10, 1), ("Scripts", 10, 5),
                                  ("Extras", 11, 1)):
        movie = compile_program(source_dir, out, name, version)
        trace = os.path.join(out, name + ".trace.txt")
        p = run(runner, [movie, "--frames", str(frames), "--trace", trace])
        if p.returncode != 0 or differs(name, read_lines(trace), read_lines(os.path.join(source_dir,
                                                                                        name + ".expected"))):
            status = 1

    # Beeps: the tone through the clip's and its parent's sound transforms.
    movie = compile_program(source_dir, out, "Beeps", 10)
    wav = os.path.join(out, "beeps.wav")
    p = run(runner, [movie, "--frames", "12", "--trace", os.path.join(out, "Beeps.trace.txt"), "--audio", wav])
    if p.returncode != 0 or differs("Beeps", read_lines(os.path.join(out, "Beeps.trace.txt")),
                                    ["beeper 0.5 holder 0.5"]):
        status = 1
    elif not 0.24 <= wav_peak(wav) / TONE_PEAK <= 0.26:
        print("the mixer's output peaks at %.4f of the tone's, not 0.25" % (wav_peak(wav) / TONE_PEAK))
        status = 1

    # Looks: a scrollRect, blend modes, filters and an opaque background set by script,
    # frame by frame equal to the timeline's placing of the same.
    movie = compile_program(source_dir, out, "Looks", 10)
    with open(os.path.join(out, "looks-twin.swf"), "wb") as f:
        f.write(looks_twin())
    p = run(runner, [movie, "--frames", "3", "--trace", os.path.join(out, "Looks.trace.txt"), "--png",
                     os.path.join(out, "looks-%d.png")])
    q = run(runner, [os.path.join(out, "looks-twin.swf"), "--frames", "3", "--png",
                     os.path.join(out, "looks-twin-%d.png")])
    if p.returncode != 0 or q.returncode != 0:
        status = 1
    else:
        if differs("Looks", read_lines(os.path.join(out, "Looks.trace.txt")),
                   read_lines(os.path.join(source_dir, "Looks.expected"))):
            status = 1
        if not same_frames("Looks", os.path.join(out, "looks-%d.png"), os.path.join(out, "looks-twin-%d.png")):
            status = 1

    movie = compile_program(source_dir, out, "Tree", 10)
    shutil.copyfile(movie, os.path.join(out, "tree.swf"))
    with open(os.path.join(out, "twin.swf"), "wb") as f:
        f.write(tree_twin())
    # The run the display classes are done by, in the movie's folder.
    p = subprocess.run([runner, "tree.swf", "--frames", "3", "--trace", "out.txt", "--display-list", "dl.txt",
                        "--png", "out-%d.png"], cwd=out, capture_output=True, timeout=300)
    if p.returncode != 0:
        print("vindle-run tree.swf: status %d\n%s" % (p.returncode, p.stderr.decode("utf-8", "replace")))
    q = run(runner, [os.path.join(out, "twin.swf"), "--frames", "3", "--png", os.path.join(out, "twin-%d.png")])
    if p.returncode != 0 or q.returncode != 0:
        return 1
    if differs("Tree traces", read_lines(os.path.join(out, "out.txt")),
               read_lines(os.path.join(source_dir, "Tree.expected"))):
        status = 1
    if differs("Tree display list", read_lines(os.path.join(out, "dl.txt")),
               read_lines(os.path.join(source_dir, "Tree.dl.expected"))):
        status = 1
    for frame in (1, 2, 3):
        with open(os.path.join(out, "out-%d.png" % frame), "rb") as f:
            ours = f.read()
        with open(os.path.join(out, "twin-%d.png" % frame), "rb") as f:
            twin = f.read()
        if ours != twin:
            print("frame %d differs from the timeline twin's" % frame)
            status = 1
    return status


if __name__ == "__main__":
    sys.exit(main())
