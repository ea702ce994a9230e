#!/usr/bin/env python3
"""The script events of a text field reach AVM1 listeners through vindle-run: a
movie (its scripts compiled by js2avm1) holds an editable multiline field with
twelve lines of text and a listener added with `addListener` that traces
onChanged and onScroller; the events file clicks into the field, types,
deletes a character and turns the mouse wheel over it, down and up.

    vindle_run_text_events.py RUNNER OUT_DIR
"""
import os
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from vindle_run_text_input import actions, finish_movie, rect, tag, write_inputs  # noqa: E402

SETUP = """
var l = {};
l.onChanged = function (tf) { trace("changed " + tf.text.length + " " + tf.text.split("\r")[0]); };
l.onScroller = function (tf) { trace("scroller " + tf.scroll); };
f.addListener(l);
f.text = "1\\r2\\r3\\r4\\r5\\r6\\r7\\r8\\r9\\r10\\r11\\r12";
trace("set " + f.scroll);
"""


def movie(out_dir):
    # DefineEditText 1: 200 x 60 px, bordered, black device text, editable, multiline.
    flags = 0x0004 | 0x0020 | 0x0800  # HasTextColor, Multiline, Border
    field = struct.pack("<H", 1) + rect(0, 4000, 0, 1200) + struct.pack("<H", flags) + bytes([0, 0, 0, 255])
    field += b"\0"
    place = bytes([0x22]) + struct.pack("<HH", 1, 1) + b"f\0"  # PlaceObject2: character and name
    frames = tag(37, field) + tag(26, place) + tag(12, actions(SETUP, out_dir, "setup")) + tag(1, b"")
    for _ in range(5):
        frames += tag(1, b"")
    return finish_movie(frames, out_dir, 7)


def main():
    runner, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    swf, events = write_inputs(out, "text_events", movie(out),
                               "2 move 50 15\n2 down 50 15\n2 up 50 15\n3 control move-left-document\n3 text ab\n"
                               "4 control backspace\n5 wheel -1\n6 wheel -3\n6 wheel 1\n")
    trace = os.path.join(out, "trace.txt")
    subprocess.run([runner, swf, "--frames", "7", "--input", events, "--trace", trace], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    got = open(trace).read().splitlines()
    print("\n".join(got))
    failures = 0
    # The text set by script tells no listener; each typed character, the deleted
    # one and each wheel turn that scrolls do, in order.
    want = ["set 1", "changed 27 a1", "changed 28 ab1", "changed 27 a1", "scroller 2", "scroller 5", "scroller 4"]
    if got != want:
        print("traced", got, "expected", want)
        failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
