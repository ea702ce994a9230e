#!/usr/bin/env python3
"""Input at AS3 display objects, through vindle-run's input files, and the
stage's property rules.

Events.hx listens on two nested sprites and on the stage; Events.input moves,
clicks, double clicks, scrolls, types and right-clicks over them. The run's
traces must equal Events.expected. The sprites come from an asset movie made
here (a red 200 x 200 square in a sprite linked to OuterBox, a blue 80 x 80 one
linked to InnerBox), which the program takes with -swf-lib and binds with
@:bind. The same movie and trace serve the window test under Xvfb.
StageProps.hx prints a table of the stage's setters and what reads back (or
the error each throws), compared with StageProps.expected.

    vindle_run_input_as3.py RUNNER SOURCE_DIR OUT_DIR
"""
import os
import shutil
import struct
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import swf_writer as sw  # noqa: E402

from as3_movie_util import read_lines


def place2(depth, cid):
    return sw.tag(26, bytes([0x02 | 0x04]) + struct.pack("<HH", depth, cid) + sw.translate(0, 0))


def sprite(cid, tags):
    return sw.tag(39, struct.pack("<HH", cid, 1) + tags + sw.tag(1) + sw.tag(0), long=True)


def asset_movie():
    tags = sw.tag(69, struct.pack("<I", 0x08))
    tags += sw.square_shape(1, 200 * 20, (255, 0, 0)) + sprite(2, place2(1, 1))
    tags += sw.square_shape(3, 80 * 20, (0, 0, 255)) + sprite(4, place2(1, 3))
    body = struct.pack("<H", 2)
    for cid, name in ((2, b"OuterBox"), (4, b"InnerBox")):
        body += struct.pack("<H", cid) + name + b"\0"
    tags += sw.tag(76, body, long=True) + sw.tag(1) + sw.tag(0)
    return sw.movie(10, tags, 300 * 20, 300 * 20)


def build(source_dir, out):
    """The events movie in OUT, from Events.hx and the assets; its path."""
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "assets.swf"), "wb") as f:
        f.write(asset_movie())
    shutil.copyfile(os.path.join(source_dir, "Events.hx"), os.path.join(out, "Events.hx"))
    movie = os.path.join(out, "events.swf")
    subprocess.run(["haxe", "-cp", out, "-main", "Events", "-swf", movie, "-swf-version", "43", "-swf-lib",
                    os.path.join(out, "assets.swf"), "-swf-header", "300:300:24:FFFFFF", "-D", "native_trace",
                    "-D", "dontWaitStage"], check=True)
    return movie


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--build":
        print(build(os.path.dirname(os.path.abspath(__file__)) + "/input_as3", sys.argv[2]))
        return 0
    runner, source_dir, out = sys.argv[1:4]
    if shutil.which("haxe") is None:
        print("haxe is not installed")
        return 1
    status = 0
    movie = build(source_dir, out)
    props = os.path.join(out, "stageprops.swf")
    shutil.copyfile(os.path.join(source_dir, "StageProps.hx"), os.path.join(out, "StageProps.hx"))
    subprocess.run(["haxe", "-cp", out, "-main", "StageProps", "-swf", props, "-swf-version", "43",
                    "-swf-header", "300:300:24:FFFFFF", "-D", "native_trace", "-D", "dontWaitStage"], check=True)
    for name, swf, args in (("Events", movie, ["--frames", "17", "--input", os.path.join(source_dir,
                                                                                       "Events.input")]),
                            ("StageProps", props, ["--frames", "1"])):
        trace = os.path.join(out, name + ".trace.txt")
        p = subprocess.run([runner, swf, "--trace", trace] + args, capture_output=True, timeout=300)
        if p.returncode != 0:
            print("vindle-run %s: status %d\n%s" % (name, p.returncode, p.stderr.decode("utf-8", "replace")))
            status = 1
            continue
        got = read_lines(trace)
        expected = read_lines(os.path.join(source_dir, name + ".expected"))
        if got == expected:
            print("%s: %d lines as expected" % (name, len(got)))
            continue
        status = 1
        print("%s: the trace differs:" % name)
        for i in range(max(len(got), len(expected))):
            g = got[i] if i < len(got) else "<none>"
            e = expected[i] if i < len(expected) else "<none>"
            if g != e:
                print("  line %d: got %r, expected %r" % (i + 1, g, e))
    return status


if __name__ == "__main__":
    sys.exit(main())
