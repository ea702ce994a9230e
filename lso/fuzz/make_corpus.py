#!/usr/bin/env python3
"""Writes the seed corpora of the AMF fuzz targets: the golden vectors of the tests."""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
SEEDS = {
    "amf0": {
        "object": "03 00 01 61 00 3F F0 00 00 00 00 00 00 00 01 62 05 00 00 09",
        "ecma": "08 00 00 00 05 00 01 6B 01 00 00 00 09",
        "strict_date_xml": "0A 00 00 00 02 0B 3F F0 00 00 00 00 00 00 00 3C 0F 00 00 00 04 3C 61 2F 3E",
        "typed_ref_switch": "10 00 01 43 00 01 72 07 00 00 00 00 09 11 0A 0B 01 05 6D 65 0A 00 01",
    },
    "amf3": {
        "strings": "06 05 61 62 06 00 06 01",
        "object_traits": "0A 13 03 50 03 78 04 01 0A 01 04 02",
        "self_ref": "0A 0B 01 05 6D 65 0A 00 01",
        "array_vectors": "09 03 03 6B 01 01 04 01 0D 03 01 FF FF FF FF 0F 03 00 3F F0 00 00 00 00 00 00",
        "dict_bytes": "11 03 01 06 03 6B 04 01 0C 05 01 02 0C 02 08 01 3F F0 00 00 00 00 00 00 08 04",
        "vector_object": "10 03 00 03 54 01 07 09 3C 61 2F 3E",
    },
    "sol": {
        "so_amf0": "00 BF 00 00 00 18 54 43 53 4F 00 04 00 00 00 00 00 02 73 6F 00 00 00 00 00 01 61 01 01 00",
        "so_amf3": "00 BF 00 00 00 16 54 43 53 4F 00 04 00 00 00 00 00 02 73 6F 00 00 00 03 03 61 03 00",
    },
    "packet": {
        "call": "00 00 00 00 00 01 00 03 61 62 63 00 02 2F 31 00 00 00 0E 0A 00 00 00 01 00 3F F0 00 00 00 00 00 00",
        "header_amf3": "00 03 00 01 00 01 68 01 00 00 00 04 11 06 03 78 00 01 00 01 74 00 02 2F 32 FF FF FF FF 05",
    },
}

for target, seeds in SEEDS.items():
    os.makedirs(os.path.join(HERE, "corpus", target), exist_ok=True)
    for name, text in seeds.items():
        with open(os.path.join(HERE, "corpus", target, name), "wb") as f:
            f.write(bytes.fromhex(text))
