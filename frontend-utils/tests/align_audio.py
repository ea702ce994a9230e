#!/usr/bin/env python3
"""Finds a reference recording inside a device capture and compares them.

    align_audio.py REF.wav CAPTURE.raw FORMAT

REF.wav is what `vindle-run --audio` wrote (44.1 kHz stereo 16-bit PCM, a
44-byte header); CAPTURE.raw holds the raw interleaved stereo samples that SDL's
disk driver wrote, in FORMAT (S16, U16 or F32, little-endian). The capture
starts with the silence the device played before the movie's sound began, so
the reference is placed in it by cross-correlation of the left channels; from
there every sample must be equal (float samples scaled by 32768), the silence
before it must be silence, and the capture must hold at least the reference's
sounding part. Exit status 0 when they match.
"""

import sys

import numpy as np


def load_capture(path, fmt):
    raw = open(path, "rb").read()
    if fmt == "S16":
        return np.frombuffer(raw[: len(raw) // 2 * 2], dtype="<i2").astype(np.int64)
    if fmt == "U16":
        return np.frombuffer(raw[: len(raw) // 2 * 2], dtype="<u2").astype(np.int64) - 32768
    if fmt == "F32":
        f = np.frombuffer(raw[: len(raw) // 4 * 4], dtype="<f4").astype(np.float64) * 32768.0
        if not np.all(f == np.round(f)):
            sys.exit("float samples that are not 16-bit values over 32768")
        return f.astype(np.int64)
    sys.exit("unknown format " + fmt)


def main():
    ref_path, cap_path, fmt = sys.argv[1:4]
    ref = np.frombuffer(open(ref_path, "rb").read()[44:], dtype="<i2").astype(np.int64)
    cap = load_capture(cap_path, fmt)
    cap = cap[: len(cap) // 2 * 2]
    ref_l, cap_l = ref[0::2].astype(np.float64), cap[0::2].astype(np.float64)
    if not np.any(ref_l):
        sys.exit("the reference is silent")
    size = 1 << (len(cap_l) + len(ref_l)).bit_length()
    corr = np.fft.irfft(np.fft.rfft(cap_l, size) * np.conj(np.fft.rfft(ref_l, size)), size)
    # Lags from 0 on: the capture starts before the sound.
    lag = int(np.argmax(corr[: len(cap_l)]))
    # The reference's sounding part: up to its last non-zero sample.
    sounding = int(np.nonzero(ref)[0][-1]) + 1
    seg = cap[2 * lag : 2 * lag + len(ref)]
    if len(seg) < sounding:
        sys.exit(f"aligned at frame {lag}, but the capture ends {sounding - len(seg)} samples into the sound")
    before = cap[: 2 * lag]
    if fmt == "U16":
        # While the device is still paused SDL writes its own silence, bytes of
        # 0x80: unsigned 16-bit samples of 0x8080, 128 above the middle.
        before = before[before != 0x8080 - 32768]
    if np.any(before):
        sys.exit(f"aligned at frame {lag}, but the capture is not silent before it")
    diff = np.nonzero(seg != ref[: len(seg)])[0]
    if len(diff):
        i = int(diff[0])
        sys.exit(f"aligned at frame {lag}: sample {i} is {seg[i]}, the reference has {ref[i]} "
                 f"({len(diff)} of {len(seg)} differ)")
    print(f"aligned at frame {lag}: {len(seg)} samples equal ({sounding} of them the sound's)")


if __name__ == "__main__":
    main()
