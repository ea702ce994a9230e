#!/usr/bin/env python3
"""Oracle for the loaded-text tests, built on Python's own codecs and form parser.

  loaded_text_model.py decode CP HEX...   one line per input: the hex of the UTF-8 text
  loaded_text_model.py form CP HEX...     one line per input: name=value pairs, each
                                          part as hex, pairs joined by ","

CP is 0 or 1 (System.useCodepage). Inputs are hex so that any byte passes through
the command line.
"""
import sys
import urllib.parse


def decode(data, cp):
    if data[:3] == b"\xef\xbb\xbf":
        return data[3:].decode("utf-8")
    if cp:
        return data.decode("cp1252")
    for bom, codec in ((b"\xff\xfe", "utf-16-le"), (b"\xfe\xff", "utf-16-be")):
        if len(data) >= 2 and data[:2] == bom:
            body = data[2:]
            if len(body) % 2:
                body += b"\0"
            return body.decode(codec, "replace").split("\0", 1)[0]
    return data.decode("utf-8")


def form(text, cp):
    pairs = urllib.parse.parse_qsl(text, keep_blank_values=True, encoding="cp1252" if cp else "utf-8")
    return ",".join(n.encode().hex() + "=" + v.encode().hex() for n, v in pairs)


def main():
    mode, cp, inputs = sys.argv[1], sys.argv[2] == "1", sys.argv[3:]
    for h in inputs:
        data = bytes.fromhex(h[1:])
        if mode == "decode":
            print(decode(data, cp).encode().hex())
        else:
            print(form(data.decode("utf-8"), cp))


main()
