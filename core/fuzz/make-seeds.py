#!/usr/bin/env python3
"""Writes the seed corpus of the whole-movie fuzz target (corpus/player_movie).

Seeds are whole SWF files: the player's fixtures, the movie container's seeds,
ffmpeg's motion-JPEG movie, and small hostile movies (sprites that place
themselves (once or twice) or each other, long chains of sprites, deeply nested DefineSprite
tags, FreeCharacter with redefinition, filters and blend modes changed by a
move). The hostile ones are small versions of the movies the core tests build
at full size."""
import os
import shutil
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus", "player_movie")
ROOT = os.path.join(HERE, "..", "..")
sys.path.insert(0, os.path.join(ROOT, "tests", "tools"))
from swf_writer import Bits, movie, rect as swf_rect, tag  # noqa: E402

SHOW = tag(1, b"")
END = tag(0, b"")


def swf(tags, version=10, frames=1):
    # 550x400 stage (a RECT with 15-bit fields).
    return movie(version, tags, 11000, 8000, rate=24, frames=frames)


def shape(id_, w=200, h=200, rgb=(255, 0, 0)):
    # DefineShape: one solid fill, a w x h rectangle (fixed 13-bit edges).
    b = Bits()
    b.u(0, 1).u(0, 1).u(0, 1).u(0, 1).u(1, 1).u(1, 1)  # style change: fill0, moveto
    b.u(1, 5).u(0, 1).u(0, 1)                          # moveto 0,0 with 1-bit fields
    b.u(1, 1)                                          # fill style 0 = 1
    for dx, dy in ((w, 0), (0, h), (-w, 0), (0, -h)):
        b.u(1, 1).u(1, 1).u(13 - 2, 4)
        if dx == 0:
            b.u(0, 1).u(1, 1).s(dy, 13)
        else:
            b.u(0, 1).u(0, 1).s(dx, 13)
    b.u(0, 6)
    recs = b.data()
    rect = swf_rect(0, w, 0, h, nbits=14)
    body = struct.pack("<H", id_) + rect + bytes([1, 0]) + bytes(rgb) + bytes([0, 0x10]) + recs
    return tag(2, body)


def place2(depth, id_=None, move=False):
    flags = (1 if move else 0) | (2 if id_ is not None else 0)
    body = bytes([flags]) + struct.pack("<H", depth)
    if id_ is not None:
        body += struct.pack("<H", id_)
    return tag(26, body)


def place3(depth, id_=None, move=False, filters=None, blend=None, cached=None):
    flags = (1 if move else 0) | (2 if id_ is not None else 0)
    flags2 = (1 if filters is not None else 0) | (2 if blend is not None else 0) | (4 if cached is not None else 0)
    body = bytes([flags, flags2]) + struct.pack("<H", depth)
    if id_ is not None:
        body += struct.pack("<H", id_)
    if filters is not None:
        body += bytes([len(filters)]) + b"".join(filters)
    if blend is not None:
        body += bytes([blend])
    if cached is not None:
        body += bytes([cached])
    return tag(70, body)


def colour_matrix(m):
    return bytes([6]) + b"".join(struct.pack("<f", v) for v in m)


GREY = [0.3, 0.59, 0.11, 0, 0] * 3 + [0, 0, 0, 1, 0]
INVERT = [-1, 0, 0, 0, 255, 0, -1, 0, 0, 255, 0, 0, -1, 0, 255, 0, 0, 0, 1, 0]


def sprite(id_, frames, tags):
    return tag(39, struct.pack("<HH", id_, frames) + tags, long=True)


def nested_sprites(depth):
    inner = END
    for i in range(depth, 0, -1):
        inner = sprite(i, 1, inner + END)
    return inner


def main():
    os.makedirs(OUT, exist_ok=True)
    for src in [
        "core/tests/fixtures/player/three_frames.swf",
        "core/tests/fixtures/player/three_frames_cws.swf",
        "core/tests/fixtures/player/truncated.swf",
        "core/tests/fixtures/timeline/mjpeg-3-frames.swf",
        "core/movie/fuzz/corpus/swf_movie/zws.swf",
        "core/movie/fuzz/corpus/swf_movie/cws.swf",
    ]:
        shutil.copy(os.path.join(ROOT, src), os.path.join(OUT, os.path.basename(src)))
    seeds = {
        "self-placing-sprite.swf": swf(sprite(1, 1, place2(1, 1) + SHOW + END) + place2(1, 1) + SHOW + END),
        "self-placing-twice.swf": swf(sprite(1, 1, place2(1, 1) + place2(2, 1) + SHOW + END) + place2(1, 1) + SHOW
                                      + END),
        "mutual-sprites.swf": swf(sprite(1, 1, place2(1, 2) + SHOW + END) + sprite(2, 1, place2(1, 1) + SHOW + END)
                                  + place2(1, 1) + SHOW + END),
        "sprite-chain-400.swf": swf(shape(1) + b"".join(
            sprite(i, 1, place2(1, i - 1) + place2(2, 1) + SHOW + END) for i in range(2, 402))
            + place2(1, 401) + SHOW + END),
        "nested-define-sprite-400.swf": swf(nested_sprites(400) + SHOW + END),
        "free-character.swf": swf(shape(1) + place2(1, 1) + SHOW + tag(5, struct.pack("<HH", 1, 1))
                                  + tag(3, struct.pack("<H", 1)) + shape(1, 100, 100, (0, 0, 255))
                                  + place2(1, 1) + SHOW + END, frames=2),
        "filters-by-move.swf": swf(shape(1) + place3(1, 1, filters=[colour_matrix(GREY)]) + SHOW
                                   + place3(1, move=True, filters=[colour_matrix(INVERT)], blend=3, cached=1)
                                   + SHOW + END, frames=2),
    }
    for name, data in seeds.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
