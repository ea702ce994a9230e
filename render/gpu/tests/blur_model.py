#!/usr/bin/env python3
"""Model of the GPU box blur, from its weights: for a step of size s along one
axis, half = (s - 1) / 2, m = ceil(half) - 1 and the end weight
e = floor((half - m) * 255); every output byte is
floor((255 * (the 2m + 1 bytes around it) + e * (the two bytes just past them)) / (s * 255)),
the quotient taken in 32-bit floats, reads past the picture's edges repeating
its edge bytes.

usage: blur_model.py IN.rgba WIDTH HEIGHT STEP... > OUT.rgba
with each STEP "h:SIZE" or "v:SIZE".
"""
import math
import sys

import numpy as np


def step(pixels, horizontal, size):
    size = np.float32(size)
    half = (size - np.float32(1)) / np.float32(2)
    m = int(math.ceil(half)) - 1
    edge = np.float32(math.floor(np.float32(half - np.float32(m)) * np.float32(255)))
    divisor = np.float32(size * np.float32(255))
    axis = 1 if horizontal else 0
    n = pixels.shape[axis]
    idx = np.arange(n)
    total = np.zeros(pixels.shape, dtype=np.int64)
    for k in range(-m, m + 1):
        total += 255 * np.take(pixels, np.clip(idx + k, 0, n - 1), axis=axis).astype(np.int64)
    ends = (np.take(pixels, np.clip(idx - m - 1, 0, n - 1), axis=axis).astype(np.int64) +
            np.take(pixels, np.clip(idx + m + 1, 0, n - 1), axis=axis).astype(np.int64))
    total = total + int(edge) * ends
    quotient = total.astype(np.float32) / divisor
    return np.floor(quotient).astype(np.int64)


def main():
    path, width, height = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    pixels = np.frombuffer(open(path, "rb").read(), dtype=np.uint8).reshape(height, width, 4).astype(np.int64)
    for s in sys.argv[4:]:
        axis, size = s.split(":")
        pixels = step(pixels, axis == "h", float(size))
    sys.stdout.buffer.write(pixels.astype(np.uint8).tobytes())


if __name__ == "__main__":
    main()
