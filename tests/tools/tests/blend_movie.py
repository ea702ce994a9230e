#!/usr/bin/env python3
"""Writes a SWF 8 movie of clips drawn with every blend mode, and compares its
frames drawn by vindle-run's GPU renderer with the software renderer's.

    blend_movie.py out.swf                 writes the movie
    blend_movie.py --check VINDLE_RUN DIR  writes it into DIR, runs both
                                           renderers for 4 frames (the GPU one
                                           with VINDLE_VERIFY_REDRAW=on) and
                                           checks each frame pair at 35 dB PSNR
                                           or better (ImageMagick's compare)
                                           and that no redraw check failed

The movie (240 x 180 pixels, 4 frames) lays a backdrop of coloured bars, then
places a clip (a red square with a blue one over a corner) once per blend mode
with PlaceObject3: multiply, screen, lighten, darken, difference, add,
subtract, invert, overlay and hard light over the bars, and two layer clips
holding the clip and a green square blended with alpha and with erase. Each
frame moves the clips by a few pixels, so later frames are partial redraws.
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from filter_movie import tag, square, matrix, swf8, write_movie, compare_frames  # noqa: E402
import struct  # noqa: E402

MULTIPLY, SCREEN, LIGHTEN, DARKEN, DIFFERENCE, ADD, SUBTRACT, INVERT = 3, 4, 5, 6, 7, 8, 9, 10
LAYER, ALPHA, ERASE, OVERLAY, HARDLIGHT = 2, 11, 12, 13, 14
MODES = [MULTIPLY, SCREEN, LIGHTEN, DARKEN, DIFFERENCE, ADD, SUBTRACT, INVERT, OVERLAY, HARDLIGHT]


def place(depth, char, x, y, mode, new):
    """PlaceObject3 of `char` at (x, y) pixels with a blend mode on its first placing."""
    flags1 = 0x04 | (0x02 if new else 0x01)
    flags2 = 0x02 if new and mode else 0
    body = struct.pack('<BBH', flags1, flags2, depth)
    if new:
        body += struct.pack('<H', char)
    body += matrix(x * 20, y * 20)
    if new and mode:
        body += bytes([mode])
    return tag(70, body)


def sprite(cid, places):
    body = struct.pack('<HH', cid, 1) + b''.join(places) + tag(1, b'') + tag(0, b'')
    return tag(39, body)


def movie():
    tags = square(1, 800, (220, 30, 30)) + square(2, 400, (30, 60, 230)) + square(3, 500, (40, 200, 60))
    tags += square(4, 1200, (250, 210, 40)) + square(5, 1200, (90, 20, 120)) + square(6, 1200, (120, 120, 120))
    tags += sprite(10, [place(1, 1, 0, 0, 0, True), place(2, 2, 15, 15, 0, True)])
    # Layer clips: the clip, and a green square cutting it by alpha or erase.
    tags += sprite(20, [place(1, 10, 0, 0, 0, True), place(2, 3, 12, 12, ALPHA, True)])
    tags += sprite(21, [place(1, 10, 0, 0, 0, True), place(2, 3, 12, 12, ERASE, True)])
    tags += tag(9, bytes([255, 255, 255]))
    for frame in range(4):
        if frame == 0:
            # The backdrop: three bars of 60 px, repeated under every row.
            for i, c in enumerate((4, 5, 6, 4)):
                tags += place(1 + i, c, i * 60, 0, 0, True)
                tags += place(5 + i, c, i * 60, 60, 0, True)
                tags += place(9 + i, c, i * 60, 120, 0, True)
        for i, mode in enumerate(MODES):
            x = 8 + (i % 5) * 46 + frame * 3
            y = 8 + (i // 5) * 58 + frame * 2
            tags += place(20 + i, 10, x, y, mode, frame == 0)
        for j, (cid, mode) in enumerate(((20, LAYER), (21, LAYER))):
            tags += place(40 + j, cid, 40 + j * 100 + frame * 2, 122 + frame, mode, frame == 0)
        tags += tag(1, b'')
    return swf8(tags)


def check(runner, folder):
    path, env = write_movie(folder, 'blends.swf', movie())
    env['VINDLE_VERIFY_REDRAW'] = 'on'
    failed = False
    for renderer in ('software', 'gpu'):
        r = subprocess.run([runner, path, '--frames', '4', '--renderer', renderer, '--png',
                            os.path.join(folder, renderer + '-%d.png')], env=env, timeout=300,
                           capture_output=True, text=True)
        sys.stderr.write(r.stderr)
        if r.returncode != 0:
            print('FAILED: %s renderer exited with %d' % (renderer, r.returncode))
            return 1
        if 'Redraw check' in r.stderr:
            print('FAILED: a redraw check failed')
            failed = True
    return compare_frames(folder) or (1 if failed else 0)

if __name__ == '__main__':
    if sys.argv[1] == '--check':
        sys.exit(check(sys.argv[2], sys.argv[3]))
    open(sys.argv[1], 'wb').write(movie())
