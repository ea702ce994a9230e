#!/usr/bin/env python3
"""Reads an SWF file with python's own zlib and lzma and prints what a re-save
must keep: the signature, the version, whether the header's length field
matches the decoded body, and a digest of the body (stage rectangle, frame
rate, frame count and tags). For "ZWS" it also prints the length field at
offset 8 and the five property bytes. Usage: swf_tags.py FILE"""
import hashlib
import lzma
import struct
import sys
import zlib

data = open(sys.argv[1], "rb").read()
sig, version = data[:3].decode("latin-1"), data[3]
(length,) = struct.unpack("<I", data[4:8])
if sig == "FWS":
    body = data[8:]
elif sig == "CWS":
    body = zlib.decompress(data[8:])
elif sig == "ZWS":
    (packed,) = struct.unpack("<I", data[8:12])
    props = data[12:17]
    filt = lzma._decode_filter_properties(lzma.FILTER_LZMA1, props)
    dec = lzma.LZMADecompressor(format=lzma.FORMAT_RAW, filters=[filt])
    body = dec.decompress(data[17:], max_length=length - 8)
    print("zws-length", packed, "file-minus-17", len(data) - 17)
    print("zws-props", props.hex())
else:
    sys.exit("not an SWF: " + repr(sig))

def rect(b):
    nbits = b[0] >> 3
    bits = int.from_bytes(b[: (5 + 4 * nbits + 7) // 8], "big")
    total = ((5 + 4 * nbits + 7) // 8) * 8
    vals = []
    for i in range(4):
        shift = total - 5 - nbits * (i + 1)
        v = (bits >> shift) & ((1 << nbits) - 1)
        if nbits and v >> (nbits - 1):
            v -= 1 << nbits
        vals.append(v)
    return vals, (5 + 4 * nbits + 7) // 8


vals, size = rect(body)
rate, count = struct.unpack("<HH", body[size : size + 4])
print("signature", sig)
print("version", version)
print("length-matches", length == len(body) + 8)
print("rect", *vals)
print("rate", rate, "count", count)
print("tags", hashlib.sha256(body[size + 4 :]).hexdigest(), len(body) - size - 4)
