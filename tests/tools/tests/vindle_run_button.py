#!/usr/bin/env python3
"""Plays the button movie of button_movie.py with vindle-run, moving the pointer
over the button, pressing, letting go and leaving, and checks per frame the
state shown (the colour at the button's centre), the traced actions and the
press sound in the audio output.

    vindle_run_button.py RUNNER OUT_DIR
"""
import os
import struct
import subprocess
import sys
import wave
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def pixel(path, x, y):
    data = open(path, 'rb').read()
    pos, idat = 8, b''
    while pos < len(data):
        length = struct.unpack('>I', data[pos:pos + 4])[0]
        kind, chunk = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + length]
        if kind == b'IHDR':
            width, height, _, colour = struct.unpack('>IIBB', chunk[:10])
        elif kind == b'IDAT':
            idat += chunk
        pos += 12 + length
    raw = zlib.decompress(idat)
    bpp = {2: 3, 6: 4}[colour]
    stride = width * bpp
    prev = bytearray(stride)
    p = 0
    for row in range(y + 1):
        f = raw[p]
        line = bytearray(raw[p + 1:p + 1 + stride])
        p += 1 + stride
        for k in range(stride):
            a = line[k - bpp] if k >= bpp else 0
            b = prev[k]
            c = prev[k - bpp] if k >= bpp else 0
            if f == 1:
                line[k] = (line[k] + a) & 255
            elif f == 2:
                line[k] = (line[k] + b) & 255
            elif f == 3:
                line[k] = (line[k] + ((a + b) >> 1)) & 255
            elif f == 4:
                pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
                line[k] = (line[k] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        prev = line
    return tuple(prev[x * bpp:x * bpp + 3])


def main():
    runner, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    movie = os.path.join(out, 'button.swf')
    subprocess.run([sys.executable, os.path.join(HERE, 'button_movie.py'), movie], check=True)
    trace = os.path.join(out, 'trace.txt')
    wav = os.path.join(out, 'button.wav')
    subprocess.run([runner, movie, '--frames', '6', '--trace', trace, '--png', os.path.join(out, 'b-%d.png'),
                    '--audio', wav, '--input', '2:100,100:move', '--input', '3:100,100:down', '--input',
                    '4:100,100:up', '--input', '5:100,100:down', '--input', '5:190,190:move', '--input',
                    '6:190,190:up'], check=True)
    failures = []
    lines = open(trace).read().split()
    if lines != ['over', 'press', 'release', 'press']:
        failures.append('trace: %r' % lines)
    red, green, blue = (255, 0, 0), (0, 255, 0), (0, 0, 255)
    # 5: pressed and dragged off: the push button shows Over; 6: released outside: Up.
    expected = [red, green, blue, green, green, red]
    for frame, want in enumerate(expected, 1):
        got = pixel(os.path.join(out, 'b-%d.png' % frame), 100, 100)
        if got != want:
            failures.append('frame %d shows %r, expected %r' % (frame, got, want))
    with wave.open(wav) as w:
        samples = struct.unpack('<%dh' % (w.getnframes() * 2), w.readframes(w.getnframes()))
    per_frame = 44100 // 12
    before = max(abs(s) for s in samples[:2 * per_frame * 2])
    after = max(abs(s) for s in samples[2 * per_frame * 2:4 * per_frame * 2])
    if before != 0 or after < 1000:
        failures.append('press sound: peak %d before the press, %d after' % (before, after))
    if failures:
        sys.exit('\n'.join(failures))
    print('button movie: 6 frames as expected')


if __name__ == '__main__':
    main()
