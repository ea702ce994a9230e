#!/usr/bin/env python3
"""Writes DefineShape seed bodies for the shape tessellation fuzz target."""
import os, struct, sys

class Bits:
    def __init__(self): self.bits = []
    def u(self, v, n):
        for i in range(n - 1, -1, -1): self.bits.append((v >> i) & 1)
    def s(self, v, n): self.u(v & ((1 << n) - 1), n)
    def align(self):
        while len(self.bits) % 8: self.bits.append(0)
    def bytes(self):
        self.align()
        return bytes(int(''.join(map(str, self.bits[i:i + 8])), 2) for i in range(0, len(self.bits), 8))

def rect(b, x0, x1, y0, y1):
    b.u(16, 5)
    for v in (x0, x1, y0, y1): b.s(v, 16)
    b.align()

def shape(records, fills, lines, nonzero=False):
    body = bytearray(struct.pack('<H', 1))
    b = Bits(); rect(b, -2000, 6000, -2000, 6000); body += b.bytes()
    body += bytes([len(fills)])
    for r, g, bl in fills: body += bytes([0, r, g, bl])
    body += bytes([len(lines)])
    for w, (r, g, bl) in lines: body += struct.pack('<H', w) + bytes([r, g, bl])
    b = Bits(); b.u(2, 4); b.u(2, 4)
    for rec in records: rec(b)
    b.u(0, 6)  # end record
    body += b.bytes()
    return bytes(body)

def style(f0=None, f1=None, ls=None, move=None):
    def w(b):
        b.u(0, 1)
        b.u(0, 1); b.u(ls is not None, 1); b.u(f1 is not None, 1); b.u(f0 is not None, 1); b.u(move is not None, 1)
        if move: b.u(15, 5); b.s(move[0], 15); b.s(move[1], 15)
        if f0 is not None: b.u(f0, 2)
        if f1 is not None: b.u(f1, 2)
        if ls is not None: b.u(ls, 2)
    return w

def line(dx, dy):
    def w(b):
        b.u(1, 1); b.u(1, 1); b.u(14, 4); b.u(1, 1); b.s(dx, 16); b.s(dy, 16)
    return w

def curve(cx, cy, ax, ay):
    def w(b):
        b.u(1, 1); b.u(0, 1); b.u(14, 4)
        for v in (cx, cy, ax, ay): b.s(v, 16)
    return w

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
seeds = {
    'square': shape([style(None, 1, 1, (0, 0)), line(2000, 0), line(0, 2000), line(-2000, 0), line(0, -2000)],
                    [(255, 0, 0)], [(40, (0, 0, 0))]),
    'curves': shape([style(1, 2, 1, (100, 100)), curve(1500, -800, 1500, 800), curve(-800, 1500, -800, 1500),
                     line(-1400, -3000), style(None, None, 2, (3000, 0)), line(-3000, 3000)],
                    [(0, 255, 0), (0, 0, 255)], [(20, (0, 0, 0)), (200, (9, 9, 9))]),
    'bowtie': shape([style(None, 1, None, (0, 0)), line(4000, 4000), line(0, -4000), line(-4000, 4000),
                     line(0, -4000)], [(1, 2, 3)], []),
}
for name, body in seeds.items():
    for mode in (0, 4 * 2 + 0, 4 * 5 + 0):
        with open(os.path.join(out, f'{name}_{mode}'), 'wb') as f: f.write(bytes([mode]) + body)
