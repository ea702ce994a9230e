#!/usr/bin/env python3
"""Writes a SWF 8 movie of filtered, cached clips, and compares its frames
drawn by vindle-run's GPU renderer with the software renderer's.

    filter_movie.py out.swf                 writes the movie
    filter_movie.py --check VINDLE_RUN DIR  writes it into DIR, runs both
                                            renderers for 4 frames and checks
                                            each frame pair at 35 dB PSNR or
                                            better (ImageMagick's compare)

The movie (240 x 270 pixels, 4 frames) places one clip nine times with
PlaceObject3, each with a filter list and cacheAsBitmap: a blur, an outer glow,
a drop shadow followed by a blur, an inner bevel, a colour matrix, an inner
glow, a knocked-out glow, an inner drop shadow straight down and a blur of
three passes; every frame moves them all by a few pixels. The clip is a red square
with a smaller blue square over it.
"""
import os
import struct
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from swf_writer import movie as swf_movie, square_shape as square, tag, translate  # noqa: E402


def matrix(tx, ty):
    return translate(tx, ty, max(tx.bit_length(), ty.bit_length(), 1) + 1)


def fixed(v):
    return struct.pack('<i', int(v * 65536))


def fixed8(v):
    return struct.pack('<h', int(v * 256))


def blur(x, y, passes):
    return bytes([1]) + fixed(x) + fixed(y) + bytes([passes << 3])


def glow(rgba, x, y, strength, flags):
    return bytes([2]) + bytes(rgba) + fixed(x) + fixed(y) + fixed8(strength) + bytes([flags])


def drop_shadow(rgba, x, y, angle, distance, strength, flags):
    return bytes([0]) + bytes(rgba) + fixed(x) + fixed(y) + fixed(angle) + fixed(distance) + fixed8(strength) + bytes([flags])


def bevel(shadow, highlight, x, y, angle, distance, strength, flags):
    return (bytes([3]) + bytes(shadow) + bytes(highlight) + fixed(x) + fixed(y) + fixed(angle) + fixed(distance)
            + fixed8(strength) + bytes([flags]))


def color_matrix(values):
    return bytes([6]) + b''.join(struct.pack('<f', v) for v in values)


FILTERS = [
    [blur(6, 4, 1)],
    [glow((255, 200, 0, 255), 6, 6, 2, 0x21)],
    [drop_shadow((0, 0, 0, 200), 5, 5, 0.785, 6, 1, 0x21), blur(2, 2, 1)],
    [bevel((0, 0, 0, 255), (255, 255, 255, 255), 4, 4, 0.785, 4, 1, 0x80 | 0x20 | 0x01)],
    [color_matrix([0.3, 0.6, 0.1, 0, 0, 0.3, 0.6, 0.1, 0, 0, 0.3, 0.6, 0.1, 0, 40, 0, 0, 0, 1, 0])],
    [glow((0, 255, 0, 255), 5, 5, 1.5, 0x80 | 0x20 | 0x01)],
    [glow((0, 0, 255, 255), 4, 4, 1, 0x40 | 0x20 | 0x01)],
    [drop_shadow((0, 0, 0, 255), 3, 3, 1.5707963, 5, 1, 0x80 | 0x20 | 0x01)],
    [blur(3, 3, 3)],
]


def place(depth, x, y, filters, new):
    flags1 = 0x04 | (0x02 if new else 0x01)  # matrix, and character or move
    flags2 = 0x01 | 0x04 if new else 0  # filter list and bitmap caching on the first place
    body = struct.pack('<BBH', flags1, flags2, depth)
    if new:
        body += struct.pack('<H', 10)
    body += matrix(x * 20, y * 20)
    if new:
        body += bytes([len(filters)]) + b''.join(filters) + bytes([1])
    return tag(70, body)


def movie():
    sprite = (tag(26, struct.pack('<BHH', 0x06, 1, 1) + matrix(0, 0))
              + tag(26, struct.pack('<BHH', 0x06, 2, 2) + matrix(300, 300))
              + tag(1, b'') + tag(0, b''))
    tags = square(1, 800, (220, 30, 30)) + square(2, 400, (30, 60, 230))
    tags += tag(39, struct.pack('<HH', 10, 1) + sprite)
    tags += tag(9, bytes([255, 255, 255]))
    for frame in range(4):
        for i, filters in enumerate(FILTERS):
            x = 20 + (i % 3) * 75 + frame * 3
            y = 20 + (i // 3) * 85 + frame * 2
            tags += place(i + 1, x, y, filters, frame == 0)
        tags += tag(1, b'')
    return swf8(tags, height=270)


def swf8(tags, frames=4, height=180):
    """An uncompressed SWF 8 movie 240 pixels wide at 12 fps holding `tags`, ended."""
    return swf_movie(8, tags + tag(0, b''), 240 * 20, height * 20, rate=12, frames=frames)


def write_movie(folder, name, data):
    """Writes `data` as DIR/NAME; gives its path and an environment on Mesa's software Vulkan."""
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, name)
    open(path, 'wb').write(data)
    env = dict(os.environ)
    env.setdefault('VK_ICD_FILENAMES', '/usr/share/vulkan/icd.d/lvp_icd.x86_64.json')
    return path, env


def check(runner, folder):
    path, env = write_movie(folder, 'filters.swf', movie())
    for renderer in ('software', 'gpu'):
        subprocess.run([runner, path, '--frames', '4', '--renderer', renderer, '--png',
                        os.path.join(folder, renderer + '-%d.png')], check=True, env=env, timeout=300)
    return compare_frames(folder)


def compare_frames(folder, frames=4):
    """Compares software-N.png with gpu-N.png in `folder` for N = 1..frames
    (frame N - 1 when N is missing) with ImageMagick; 1 when one is below 35 dB."""
    worst = None
    for frame in range(1, frames + 1):
        a = os.path.join(folder, 'software-%d.png' % frame)
        b = os.path.join(folder, 'gpu-%d.png' % frame)
        if not os.path.exists(a):
            a = os.path.join(folder, 'software-%d.png' % (frame - 1))
            b = os.path.join(folder, 'gpu-%d.png' % (frame - 1))
        r = subprocess.run(['compare', '-metric', 'PSNR', a, b, 'null:'], capture_output=True, text=True)
        text = r.stderr.strip().split()[0]
        value = float('inf') if text == 'inf' else float(text)
        print('frame %d: %s dB' % (frame, text))
        worst = value if worst is None else min(worst, value)
    if worst is None or worst < 35:
        print('FAILED: a frame below 35 dB')
        return 1
    print('all frames at 35 dB or better (worst %.2f)' % worst)
    return 0

if __name__ == '__main__':
    if sys.argv[1] == '--check':
        sys.exit(check(sys.argv[2], sys.argv[3]))
    open(sys.argv[1], 'wb').write(movie())
