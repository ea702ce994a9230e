#!/usr/bin/env python3
"""Wraps the video of an FLV file into an SWF movie as embedded video.

    flv_to_swf.py in.flv out.swf WIDTH HEIGHT [GOTO]

The movie (version 8, WIDTH x HEIGHT pixels) defines one video stream (id 1)
with one VideoFrame per FLV video tag, places it on frame 1 and moves its ratio
to the frame number on every later frame, so frame k of the movie shows video
frame k - 1. The codec is taken from the FLV tags; each VideoFrame carries the
tag's data without its leading frame-type/codec byte (Screen Video keeps it;
VP6 also loses the FLV's size-adjustment byte, which SWF packets lack). With GOTO,
frame 1 runs the AVM1 actions GotoFrame(GOTO) and Stop, so the first frame
drawn is movie frame GOTO + 1.
"""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from swf_writer import movie, tag  # noqa: E402


def place2(depth, char_id, ratio, move):
    flags = 0x10  # has ratio
    body = b''
    if move:
        flags |= 0x01
    else:
        flags |= 0x02
        body += struct.pack('<H', char_id)
    return tag(26, struct.pack('<BH', flags, depth) + body + struct.pack('<H', ratio))


def main():
    src, dst, width, height = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    goto = int(sys.argv[5]) if len(sys.argv) > 5 else None
    data = open(src, 'rb').read()
    if data[:3] != b'FLV':
        sys.exit('not an FLV file')
    pos = struct.unpack('>I', data[5:9])[0] + 4
    frames = []
    codec = None
    while pos + 11 <= len(data):
        ttype = data[pos]
        size = int.from_bytes(data[pos + 1:pos + 4], 'big')
        body = data[pos + 11:pos + 11 + size]
        pos += 11 + size + 4
        if ttype != 9 or not body:
            continue
        codec = body[0] & 0x0F
        # Screen Video packets keep their frame-type byte; the others start
        # after it, VP6 after its size-adjustment byte too.
        skip = 0 if codec in (3, 6) else 2 if codec in (4, 5) else 1
        frames.append(body[skip:])
    if codec is None:
        sys.exit('no video in the FLV file')
    tags = tag(60, struct.pack('<HHHHBB', 1, len(frames), width, height, 0, codec))
    for i, f in enumerate(frames):
        tags += tag(61, struct.pack('<HH', 1, i) + f)
        tags += place2(1, 1, i, i > 0)
        if i == 0 and goto is not None:
            tags += tag(12, bytes([0x81]) + struct.pack('<HH', 2, goto) + bytes([0x07, 0]))
        tags += tag(1, b'')
    tags += tag(0, b'')
    open(dst, 'wb').write(movie(8, tags, width * 20, height * 20, rate=10, frames=len(frames)))


if __name__ == '__main__':
    main()
