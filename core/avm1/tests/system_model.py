#!/usr/bin/env python3
"""Oracle for System.capabilities.serverString: builds the key list with
urllib's form encoding and the shortest text that reads back as the same
32-bit float (found by trying precisions).

Each input line: mask player_version os_index manufacturer language screen_color
player_type pixel_aspect_ratio dpi width height; manufacturer is Windows,
Macintosh, Linux or other:TEXT (with %20 for spaces). Prints one serverString a
line.
"""
import struct
import sys
import urllib.parse

OS = ["Windows XP", "Windows 2000", "Windows NT", "Windows 98/ME", "Windows 95", "Windows CE", "Windows", "Linux",
      "MacOS"]
LANGUAGES = ["cs", "da", "nl", "en", "fi", "fr", "de", "hu", "it", "ja", "ko", "no", "xu", "pl", "pt", "ru", "zh-CN",
             "es", "sv", "zh-TW", "tr"]
COLORS = ["color", "gray", "bw"]
PLAYER_TYPES = ["StandAlone", "External", "PlugIn", "ActiveX"]


def all_bytes_escaped(text):
    """Every byte but ASCII letters and digits as %XX."""
    return "".join(chr(b) if chr(b).isascii() and chr(b).isalnum() else "%%%02X" % b for b in text.encode())


def float_text(v):
    f32 = struct.unpack("<f", struct.pack("<f", float(v)))[0]
    for digits in range(1, 10):
        text = "%.*g" % (digits, f32)
        if struct.unpack("<f", struct.pack("<f", float(text)))[0] == f32:
            break
    # Positional form without a trailing ".0" (the inputs stay clear of exponents).
    text = repr(float(text))
    return text[:-2] if text.endswith(".0") else text


def build(fields):
    mask, pv, os_index = int(fields[0]), int(fields[1]), int(fields[2])
    manufacturer = urllib.parse.unquote(fields[3])
    lang, color, ptype = int(fields[4]), int(fields[5]), int(fields[6])
    ar, dpi, w, h = fields[7], fields[8], fields[9], fields[10]
    bit = lambda n: "t" if mask & (1 << n) else "f"
    clear = lambda n: "f" if mask & (1 << n) else "t"
    name = manufacturer[6:] if manufacturer.startswith("other:") else manufacturer
    language = LANGUAGES[lang]
    if language == "en" and pv < 7:
        language = "en-US"
    pairs = [("A", bit(2)), ("SA", bit(10)), ("SV", bit(11)), ("EV", bit(4)), ("MP3", bit(6)), ("AE", bit(3)),
             ("VE", bit(12)), ("ACC", clear(1)), ("PR", bit(7)), ("SP", bit(9)), ("SB", bit(8)), ("DEB", bit(13)),
             ("M", all_bytes_escaped(("Macromedia " if pv < 9 else "Adobe ") + name)), ("R", w + "x" + h),
             ("COL", COLORS[color]), ("AR", float_text(ar)), ("OS", all_bytes_escaped(OS[os_index])),
             ("L", language), ("IME", bit(5)), ("PT", PLAYER_TYPES[ptype]), ("AVD", clear(0)), ("LFD", clear(14)),
             ("DP", float_text(dpi))]
    return urllib.parse.urlencode(pairs)


for line in sys.stdin:
    if line.strip():
        print(build(line.split()))
