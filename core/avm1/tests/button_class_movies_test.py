#!/usr/bin/env python3
"""An AVM1 button's `enabled` property driven through vindle-run --input.

The movie (SWF 8, 6 frames) holds the button of button_movie.py (Up red, Over
green, Down blue; actions trace "over", "press", "release", "out") placed as
"btn". Frame 1's script turns `btn.enabled` off and an onEnterFrame handler
turns it on again three frames later. A press and release while it is off
neither trace nor change its look; the same after it is on do both.

Usage: button_class_movies_test.py VINDLE_RUN JS2AVM1 OUT_DIR
"""
import os
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "tests", "tools", "tests"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "tests", "tools"))
import button_movie  # noqa: E402
import swf_writer  # noqa: E402
import filter_classes_movies_test as fcm  # noqa: E402

SCRIPT = """
btn.enabled = false;
trace("enabled " + btn.enabled + " " + (btn instanceof Button) + " " + btn.getDepth());
var n = 0;
this.onEnterFrame = function() { n++; if (n == 3) { btn.enabled = true; trace("on"); } };
"""


def movie(actions):
    bm = button_movie
    place = bm.tag(26, struct.pack("<BH", 0x26, 1) + struct.pack("<H", 10) + bm.matrix(1000, 1000) + b"btn\0")
    tags = (bm.square(1, 2000, (255, 0, 0)) + bm.square(2, 2000, (0, 255, 0)) + bm.square(3, 2000, (0, 0, 255))
            + bm.square(4, 2000, (0, 0, 0)) + bm.button() + place + actions + bm.tag(1, b"") * 6 + bm.tag(0, b""))
    return swf_writer.movie(8, tags, 4000, 4000, rate=12, frames=6)


def main():
    runner, js2avm1, out = sys.argv[1:4]
    os.makedirs(out, exist_ok=True)
    path = os.path.join(out, "enabled.swf")
    with open(path, "wb") as f:
        f.write(movie(fcm.actions_of(js2avm1, out, SCRIPT)))
    trace = os.path.join(out, "trace.txt")
    events = ["2:100,100:move", "2:100,100:down", "3:100,100:up", "5:100,100:down", "6:100,100:up"]
    cmd = [runner, path, "--frames", "6", "--trace", trace, "--png", os.path.join(out, "e-%d.png")]
    for e in events:
        cmd += ["--input", e]
    subprocess.run(cmd, check=True, capture_output=True, timeout=300)
    failures = []
    lines = open(trace).read().splitlines()
    # The roll-over came while the button was off: it is not replayed.
    want = ["enabled false true -16383", "on", "press", "release"]
    if lines != want:
        failures.append("trace %r, expected %r" % (lines, want))
    red, green, blue = (255, 0, 0), (0, 255, 0), (0, 0, 255)
    # Disabled: the press leaves the Up state; enabled: Down while pressed,
    # Over after the release.
    expected = {2: red, 3: red, 5: blue, 6: green}
    for frame, colour in expected.items():
        got = button_movie_pixel(os.path.join(out, "e-%d.png" % frame), 100, 100)
        if got != colour:
            failures.append("frame %d shows %r, expected %r" % (frame, got, colour))
    if failures:
        print("\n".join(failures))
        print("0 passed, 1 failed")
        return 1
    print("1 passed, 0 failed")
    return 0


def button_movie_pixel(path, x, y):
    width, _, rows = fcm.png_rows(path)
    bpp = len(rows[0]) // width
    return tuple(rows[y][x * bpp:x * bpp + 3])


if __name__ == "__main__":
    sys.exit(main())
