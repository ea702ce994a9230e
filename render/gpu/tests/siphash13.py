#!/usr/bin/env python3
"""SipHash-1-3 in a few lines: the oracle of pipeline_cache_test's hash vectors."""
import struct

M = 2**64 - 1


def rotl(x, b):
    return ((x << b) | (x >> (64 - b))) & M


def siphash13(data, k0=0, k1=0):
    v = [k0 ^ 0x736f6d6570736575, k1 ^ 0x646f72616e646f6d, k0 ^ 0x6c7967656e657261, k1 ^ 0x7465646279746573]

    def rnd():
        v[0] = (v[0] + v[1]) & M; v[1] = rotl(v[1], 13) ^ v[0]; v[0] = rotl(v[0], 32)
        v[2] = (v[2] + v[3]) & M; v[3] = rotl(v[3], 16) ^ v[2]
        v[0] = (v[0] + v[3]) & M; v[3] = rotl(v[3], 21) ^ v[0]
        v[2] = (v[2] + v[1]) & M; v[1] = rotl(v[1], 17) ^ v[2]; v[2] = rotl(v[2], 32)

    def word(m):
        v[3] ^= m; rnd(); v[0] ^= m

    n = len(data)
    for i in range(0, n - n % 8, 8):
        word(int.from_bytes(data[i:i + 8], "little"))
    word(int.from_bytes(data[n - n % 8:], "little") | ((n & 0xff) << 56))
    v[2] ^= 0xff
    rnd(); rnd(); rnd()
    return v[0] ^ v[1] ^ v[2] ^ v[3]


if __name__ == "__main__":
    for d in [b"", b"a", b"abcdefgh", b"hello, pipelines", bytes(range(64))]:
        print(d, hex(siphash13(d)), hex(siphash13(struct.pack("<Q", len(d)) + d)), hex(siphash13(d, 1, 2)))
