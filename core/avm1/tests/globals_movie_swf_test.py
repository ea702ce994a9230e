#!/usr/bin/env python3
"""The built globals movie, read by python3-yaswfp: an uncompressed SWF 8 of
exactly FileAttributes, SetBackgroundColor, DoAction, ShowFrame and End, whose
action block ends where its tag ends.

Usage: globals_movie_swf_test.py PATH/globals_movie.swf
"""
import struct
import sys
import unittest

try:
    from yaswfp import swfparser
except ImportError:  # pragma: no cover
    swfparser = None

MOVIE = sys.argv.pop(1) if len(sys.argv) > 1 else None


def raw_tags(data):
    """(code, body) of every tag, End included, read by hand."""
    rect_bits = data[8] >> 3
    pos = 8 + (5 + 4 * rect_bits + 7) // 8 + 4
    out = []
    while pos < len(data):
        (word,) = struct.unpack_from("<H", data, pos)
        pos += 2
        code, length = word >> 6, word & 0x3F
        if length == 0x3F:
            (length,) = struct.unpack_from("<I", data, pos)
            pos += 4
        out.append((code, data[pos:pos + length]))
        pos += length
        if code == 0:
            break
    return out, pos


class GlobalsMovie(unittest.TestCase):
    def setUp(self):
        with open(MOVIE, "rb") as f:
            self.data = f.read()

    @unittest.skipIf(swfparser is None, "python3-yaswfp is not installed")
    def test_yaswfp_reads_five_tags(self):
        p = swfparser.parsefile(MOVIE)
        self.assertEqual(p.header.Signature, "FWS")
        self.assertEqual(p.header.Version, 8)
        self.assertEqual(p.header.FileLength, len(self.data))
        self.assertEqual(p.header.FrameCount, 1)
        # yaswfp stops at End without listing it.
        self.assertEqual([t.name for t in p.tags], ["FileAttributes", "SetBackgroundColor", "DoAction", "ShowFrame"])
        actions = p.tags[2].Actions
        self.assertGreater(len(actions), 1000)
        self.assertTrue(any(a.name == "ActionDefineFunction2" for a in actions))

    def test_tag_stream_ends_with_end(self):
        self.assertEqual(self.data[:4], b"FWS\x08")
        tags, end = raw_tags(self.data)
        self.assertEqual([c for c, _ in tags], [69, 9, 12, 1, 0])
        self.assertEqual(end, len(self.data))
        self.assertEqual(tags[2][1][-1], 0, "the action block ends with ActionEnd")


if __name__ == "__main__":
    unittest.main()
