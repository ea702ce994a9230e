#!/usr/bin/env python3
"""Types into an input field with vindle-run: a movie (written here, its scripts
compiled by js2avm1) holds an editable field bound to the variable "score" and
traces the variable each frame; the events file clicks into the field, types,
deletes a character and types again. The trace shows the variable following the
typed text, and the frame drawn after typing has the text's dark pixels inside
the field where the frame before it had none.

    vindle_run_text_input.py RUNNER OUT_DIR
"""
import os
import struct
import subprocess
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
TOOLS = os.path.dirname(HERE)
sys.path.insert(0, TOOLS)
from swf_writer import movie as swf_movie, rect, tag  # noqa: E402


def actions(script, out_dir, name):
    path = os.path.join(out_dir, name + ".bin")
    subprocess.run([sys.executable, os.path.join(TOOLS, "js2avm1"), "-", "--swf", "8", "--raw", "-o", path],
                   input=script.encode(), check=True)
    return open(path, "rb").read()


def finish_movie(frames, out_dir, frame_count):
    """A 300 x 100 px SWF 8 movie at 24 fps: FRAMES, then a frame that stops."""
    frames += tag(12, actions("stop();", out_dir, "stop")) + tag(1, b"") + tag(0, b"")
    return swf_movie(8, frames, 6000, 2000, rate=24, frames=frame_count)


def movie(out_dir):
    # DefineEditText 1: 200 x 30 px, bordered, black device text, editable, bound to "score".
    flags = 0x0004 | 0x0800  # HasTextColor, Border
    field = struct.pack("<H", 1) + rect(0, 4000, 0, 600) + struct.pack("<H", flags) + bytes([0, 0, 0, 255])
    field += b"score\0"
    place = bytes([0x22]) + struct.pack("<HH", 1, 1) + b"f\0"  # PlaceObject2: character and name
    first = actions('score = ""; trace("score=" + score);', out_dir, "first")
    trace = actions('trace("score=" + score);', out_dir, "trace")
    frames = tag(37, field) + tag(26, place) + tag(12, first) + tag(1, b"")
    for _ in range(5):
        frames += tag(12, trace) + tag(1, b"")
    return finish_movie(frames, out_dir, 7)


def read_png(path):
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, idat, width, height, channels = 8, b"", 0, 0, 4
    while pos < len(data):
        n, kind = struct.unpack(">I4s", data[pos:pos + 8])
        chunk = data[pos + 8:pos + 8 + n]
        if kind == b"IHDR":
            width, height, depth, color = struct.unpack(">IIBB", chunk[:10])
            channels = {2: 3, 6: 4}[color]
        elif kind == b"IDAT":
            idat += chunk
        pos += 12 + n
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, prev = [], bytearray(stride)
    for y in range(height):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = prev[i]
            c = prev[i - channels] if i >= channels else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    return width, channels, rows


def dark_pixels(path, x0, y0, x1, y1):
    width, channels, rows = read_png(path)
    count = 0
    for y in range(y0, y1):
        row = rows[y]
        for x in range(x0, x1):
            r, g, b = row[x * channels:x * channels + 3]
            if r + g + b < 300:
                count += 1
    return count


def write_inputs(out, name, swf_bytes, events_text):
    """Writes OUT/NAME.swf and OUT/events.txt; returns both paths."""
    os.makedirs(out, exist_ok=True)
    swf = os.path.join(out, name + ".swf")
    with open(swf, "wb") as f:
        f.write(swf_bytes)
    events = os.path.join(out, "events.txt")
    with open(events, "w") as f:
        f.write(events_text)
    return swf, events


def check_typing(runner, out, name, events_text, want, before_frame, after_frame):
    """Runs the movie with the events for 7 frames; compares the first traces with
    WANT and checks that the field is empty in BEFORE_FRAME and drawn on in
    AFTER_FRAME. Returns the exit status."""
    os.makedirs(out, exist_ok=True)
    swf, events = write_inputs(out, name, movie(out), events_text)
    trace = os.path.join(out, "trace.txt")
    png = os.path.join(out, "frame-%d.png")
    subprocess.run([runner, swf, "--frames", "7", "--input", events, "--trace", trace, "--png", png], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    got = open(trace, encoding="utf-8").read().splitlines()
    failures = 0
    if got[:len(want)] != want:
        print("traced", got, "expected", want)
        failures += 1
    # Inside the border, away from its lines: no text before, text after.
    before = dark_pixels(png % before_frame, 4, 4, 196, 26)
    after = dark_pixels(png % after_frame, 4, 4, 196, 26)
    if before != 0 or after < 20:
        print("dark pixels inside the field: before", before, "after", after)
        failures += 1
    print(f"{2 - failures} passed, {failures} failed")
    return 1 if failures else 0


def main():
    runner, out = sys.argv[1], sys.argv[2]
    return check_typing(runner, out, "text_input",
                        "2 move 50 15\n2 down 50 15\n2 up 50 15\n3 text Vindle\n4 control backspace\n5 text !\n",
                        ["score=", "score=", "score=Vindle", "score=Vindl", "score=Vindl!", "score=Vindl!"], 2, 3)


if __name__ == "__main__":
    sys.exit(main())
