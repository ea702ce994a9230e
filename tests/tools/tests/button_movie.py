#!/usr/bin/env python3
"""Writes the AVM1 button movie of the vindle-run button test.

    button_movie.py out.swf

A 200x200 SWF 6 movie with one frame: a DefineButton2 (id 10) at (50, 50)
pixels whose Up, Over and Down states are 100x100 red, green and blue squares
and whose hit area is a 100x100 square; its actions trace "over", "press",
"release" and "out" on the matching transitions. DefineButtonSound gives it a
short tone (sound 20) on the way from Over to Down.
"""
import struct
import sys


def tag(code, body):
    if len(body) < 0x3F:
        return struct.pack('<H', (code << 6) | len(body)) + body
    return struct.pack('<HI', (code << 6) | 0x3F, len(body)) + body


class Bits:
    def __init__(self):
        self.bits = ''

    def u(self, v, n):
        self.bits += format(v & ((1 << n) - 1), '0%db' % n) if n else ''

    def data(self):
        b = self.bits + '0' * (-len(self.bits) % 8)
        return bytes(int(b[i:i + 8], 2) for i in range(0, len(b), 8))


def rect(xmax, ymax):
    n = max(xmax.bit_length(), ymax.bit_length()) + 1
    b = Bits()
    b.u(n, 5)
    for v in (0, xmax, 0, ymax):
        b.u(v, n)
    return b.data()


def square(id_, size, rgb):
    # DefineShape: one solid fill, a closed square drawn with straight edges.
    body = struct.pack('<H', id_) + rect(size, size) + bytes([1, 0]) + bytes(rgb) + bytes([0])
    b = Bits()
    b.u(1, 4)
    b.u(0, 4)
    n = size.bit_length() + 1
    # Style change: move to (0, 0), fill 1.
    b.u(0, 1); b.u(0b00011, 5); b.u(1, 5); b.u(0, 1); b.u(0, 1); b.u(1, 1)
    for dx, dy in ((size, 0), (0, size), (-size, 0), (0, -size)):
        b.u(1, 1); b.u(1, 1); b.u(n - 2, 4)
        if dy == 0:
            b.u(0, 1); b.u(0, 1); b.u(dx, n)
        else:
            b.u(0, 1); b.u(1, 1); b.u(dy, n)
    b.u(0, 6)
    return tag(2, body + b.data())


def trace(text):
    s = text.encode() + b'\0'
    return bytes([0x96]) + struct.pack('<H', len(s) + 1) + b'\0' + s + bytes([0x26])


def button():
    rec = b''
    for states, cid in ((1, 1), (2, 2), (4, 3), (8, 4)):
        rec += bytes([states]) + struct.pack('<HH', cid, 1) + bytes([0]) + bytes([0])  # identity matrix, empty cxform
    rec += b'\0'
    blocks = [(0x0001, 'over'), (0x0004, 'press'), (0x0008, 'release'), (0x0002, 'out')]
    acts = b''
    for i, (cond, text) in enumerate(blocks):
        body = trace(text) + b'\0'
        size = 0 if i == len(blocks) - 1 else len(body) + 4
        acts += struct.pack('<HH', size, cond) + body
    return tag(34, struct.pack('<HBH', 10, 0, len(rec) + 2) + rec + acts)


def sound():
    # 0.05 s of a 441 Hz square wave, 22 kHz 16-bit mono PCM.
    samples = b''.join(struct.pack('<h', 8000 if (i // 25) % 2 else -8000) for i in range(1102))
    return tag(14, struct.pack('<HBI', 20, (3 << 4) | (2 << 2) | (1 << 1), 1102) + samples)


def main():
    place = tag(26, struct.pack('<BHH', 0x06, 1, 10) + Bits().data() + matrix(1000, 1000))
    tags = (square(1, 2000, (255, 0, 0)) + square(2, 2000, (0, 255, 0)) + square(3, 2000, (0, 0, 255))
            + square(4, 2000, (0, 0, 0)) + sound() + button()
            + tag(17, struct.pack('<H', 10) + struct.pack('<H', 0) + struct.pack('<H', 0)
                  + struct.pack('<HB', 20, 0) + struct.pack('<H', 0))
            + place + tag(1, b'') + tag(0, b''))
    body = rect(4000, 4000) + struct.pack('<HH', 12 << 8, 1) + tags
    open(sys.argv[1], 'wb').write(b'FWS' + bytes([6]) + struct.pack('<I', len(body) + 8) + body)


def matrix(tx, ty):
    b = Bits()
    b.u(0, 1); b.u(0, 1)
    n = max(tx.bit_length(), ty.bit_length()) + 1
    b.u(n, 5); b.u(tx, n); b.u(ty, n)
    return b.data()


if __name__ == '__main__':
    main()
