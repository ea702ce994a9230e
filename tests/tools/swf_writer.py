"""Writing SWF files by hand in test scripts and fixture generators: tag
headers, bit fields, rectangles and matrices, and the file header.

    import swf_writer as sw
    tags = sw.tag(9, bytes([255, 255, 255])) + sw.tag(1) + sw.tag(0)
    data = sw.movie(8, tags, 550 * 20, 400 * 20, rate=24, frames=1)

Scripts outside this folder put it on their path first:
    sys.path.insert(0, os.path.join(<repository>, "tests", "tools"))
"""
import struct
import zlib


def tag(code, body=b"", long=False):
    """A tag: the short header for bodies under 63 bytes (unless `long`), else the long one."""
    if len(body) < 0x3F and not long:
        return struct.pack("<H", (code << 6) | len(body)) + body
    return struct.pack("<HI", (code << 6) | 0x3F, len(body)) + body


class Bits:
    """Bit fields, most significant bit first; the end is padded with zero bits."""

    def __init__(self):
        self.bits = ""

    def u(self, value, n):
        """`value` as an unsigned field of `n` bits (its low bits)."""
        if n:
            self.bits += format(value & ((1 << n) - 1), "0%db" % n)
        return self

    def s(self, value, n):
        """`value` as a signed (two's complement) field of `n` bits."""
        return self.u(value, n)

    def flag(self, value):
        return self.u(1 if value else 0, 1)

    def data(self):
        b = self.bits + "0" * (-len(self.bits) % 8)
        return bytes(int(b[i:i + 8], 2) for i in range(0, len(b), 8))

    bytes = data


def signed_bits(*values):
    """The width of a signed field that holds each value, as the rectangle takes it:
    one more than the longest magnitude."""
    return max(v.bit_length() for v in values) + 1


def rect(x_min, x_max, y_min, y_max, nbits=None):
    """A RECT in twips; `nbits` fixes the field width."""
    n = signed_bits(x_min, x_max, y_min, y_max) if nbits is None else nbits
    b = Bits().u(n, 5)
    for v in (x_min, x_max, y_min, y_max):
        b.s(v, n)
    return b.data()


def translate(tx, ty, nbits=None):
    """A MATRIX that only moves, by (tx, ty) twips; `nbits` fixes the field width."""
    n = signed_bits(tx, ty) if nbits is None else nbits
    return Bits().u(0, 1).u(0, 1).u(n, 5).s(tx, n).s(ty, n).data()


def square_shape(char_id, size, rgb):
    """DefineShape `char_id`: a `size` x `size` twips square at (0, 0) in one solid
    fill of the (r, g, b) colour, drawn with straight edges and no line."""
    body = struct.pack("<H", char_id) + rect(0, size, 0, size) + bytes([1, 0]) + bytes(rgb) + bytes([0])
    b = Bits().u(1, 4).u(0, 4)
    n = size.bit_length() + 1
    # Style change: move to (0, 0), fill 1.
    b.u(0, 1).u(0b00011, 5).u(1, 5).u(0, 1).u(0, 1).u(1, 1)
    for dx, dy in ((size, 0), (0, size), (-size, 0), (0, -size)):
        b.u(1, 1).u(1, 1).u(n - 2, 4)
        if dy == 0:
            b.u(0, 1).u(0, 1).u(dx, n)
        else:
            b.u(0, 1).u(1, 1).u(dy, n)
    b.u(0, 6)
    return tag(2, body + b.data())


def swf_file(version, body, signature=b"FWS"):
    """The file: signature, version, the uncompressed length and `body` (everything
    after the length); "CWS" compresses the body with zlib at level 9."""
    length = struct.pack("<I", len(body) + 8)
    if signature == b"CWS":
        return b"CWS" + bytes([version]) + length + zlib.compress(body, 9)
    return signature + bytes([version]) + length + body


def movie(version, tags, width, height, rate=24, frames=1, signature=b"FWS"):
    """A movie of `tags` (which end with their own End tag), `width` x `height`
    twips, `rate` frames a second (a whole number, or a float taken as 8.8)."""
    rate_field = int(round(rate * 256)) if isinstance(rate, float) else rate << 8
    body = rect(0, width, 0, height) + struct.pack("<HH", rate_field, frames) + tags
    return swf_file(version, body, signature)
