#!/usr/bin/env python3
"""An independent model of AMF0, AMF3, shared-object (SOL) files and remoting
packets, written from the formats, for the round-trip tests of the C++ codecs.

    amf_model.py gen DIR [SEED] [COUNT]   writes random documents: DIR/NNN.{amf0,amf3,sol,pkt}
    amf_model.py check DIR                reads every DIR/X.out and compares it, decoded,
                                          with DIR/X decoded; prints the differences
    amf_model.py sol FILE NAME            writes a fixed AMF3 shared object (for lso-dump)

Decoded values are plain tuples. AMF3 back references to objects, arrays, object
vectors and dictionaries decode as ("ref3", n), n counting those containers in the
order their headers appear; other back references decode as the value referred to.
"""
import math
import os
import random
import struct
import sys

# ---------------------------------------------------------------------------
# AMF3


def u29_bytes(v):
    v &= 0x1FFFFFFF
    if v < 0x80:
        return bytes([v])
    if v < 0x4000:
        return bytes([0x80 | (v >> 7), v & 0x7F])
    if v < 0x200000:
        return bytes([0x80 | (v >> 14), 0x80 | ((v >> 7) & 0x7F), v & 0x7F])
    return bytes([0x80 | ((v >> 22) & 0x7F), 0x80 | ((v >> 15) & 0x7F), 0x80 | ((v >> 8) & 0x7F), v & 0xFF])


CONTAINERS = ("obj", "arr", "vobj", "dict")


class Amf3Writer:
    def __init__(self):
        self.strings = {}
        self.traits = {}
        self.objects = 0          # object table length
        self.container_index = []  # container ordinal -> object table index and marker

    def string(self, s):
        b = s.encode("utf-8")
        if not b:
            return b"\x01"
        if b in self.strings:
            return u29_bytes(self.strings[b] << 1)
        self.strings[b] = len(self.strings)
        return u29_bytes(len(b) << 1 | 1) + b

    def _enter(self, marker):
        idx = self.objects
        self.objects += 1
        self.container_index.append((marker, idx))

    def value(self, v):
        t = v[0]
        if t == "undef":
            return b"\x00"
        if t == "null":
            return b"\x01"
        if t == "bool":
            return b"\x03" if v[1] else b"\x02"
        if t == "int":
            return b"\x04" + u29_bytes(v[1])
        if t == "dbl":
            return b"\x05" + struct.pack(">d", v[1])
        if t == "str":
            return b"\x06" + self.string(v[1])
        if t == "xml":
            self.objects += 1
            b = v[2].encode("utf-8")
            return (b"\x0b" if v[1] else b"\x07") + u29_bytes(len(b) << 1 | 1) + b
        if t == "date":
            self.objects += 1
            return b"\x08\x01" + struct.pack(">d", v[1])
        if t == "bytes":
            self.objects += 1
            return b"\x0c" + u29_bytes(len(v[1]) << 1 | 1) + v[1]
        if t in ("vint", "vuint", "vdbl"):
            self.objects += 1
            marker, fmt = {"vint": (0x0D, ">i"), "vuint": (0x0E, ">I"), "vdbl": (0x0F, ">d")}[t]
            out = bytes([marker]) + u29_bytes(len(v[2]) << 1 | 1) + bytes([1 if v[1] else 0])
            return out + b"".join(struct.pack(fmt, x) for x in v[2])
        if t == "ref3":
            marker, idx = self.container_index[v[1]]
            return bytes([marker]) + u29_bytes(idx << 1)
        if t == "arr":
            self._enter(0x09)
            _, assoc, dense = v
            out = b"\x09" + u29_bytes(len(dense) << 1 | 1)
            for k, x in assoc:
                out += self.string(k) + self.value(x)
            out += b"\x01"
            for x in dense:
                out += self.value(x)
            return out
        if t == "vobj":
            self._enter(0x10)
            _, fixed, type_name, items = v
            out = b"\x10" + u29_bytes(len(items) << 1 | 1) + bytes([1 if fixed else 0]) + self.string(type_name)
            for x in items:
                out += self.value(x)
            return out
        if t == "dict":
            self._enter(0x11)
            _, weak, pairs = v
            out = b"\x11" + u29_bytes(len(pairs) << 1 | 1) + bytes([1 if weak else 0])
            for k, x in pairs:
                out += self.value(k) + self.value(x)
            return out
        if t == "obj":
            self._enter(0x0A)
            _, name, dynamic, sealed, members = v
            key = (name, dynamic, sealed)
            out = b"\x0a"
            if key in self.traits:
                out += u29_bytes(self.traits[key] << 2 | 1)
            else:
                self.traits[key] = len(self.traits)
                out += u29_bytes(len(sealed) << 4 | (8 if dynamic else 0) | 3) + self.string(name)
                for s in sealed:
                    out += self.string(s)
            values = dict(members)
            for s in sealed:
                out += self.value(values[s])
            if dynamic:
                for k, x in members:
                    if k not in sealed:
                        out += self.string(k) + self.value(x)
                out += b"\x01"
            return out
        raise ValueError(t)


class Amf3Reader:
    def __init__(self, data, pos=0):
        self.d = data
        self.p = pos
        self.strings = []
        self.objects = []  # ("c", ordinal) for containers, else the value
        self.traits = []
        self.containers = 0

    def byte(self):
        if self.p >= len(self.d):
            raise EOFError
        b = self.d[self.p]
        self.p += 1
        return b

    def take(self, n):
        if self.p + n > len(self.d):
            raise EOFError
        b = self.d[self.p:self.p + n]
        self.p += n
        return b

    def u29(self):
        v = 0
        for _ in range(3):
            b = self.byte()
            if b < 0x80:
                return (v << 7) | b
            v = (v << 7) | (b & 0x7F)
        return (v << 8) | self.byte()

    def string(self):
        h = self.u29()
        if not h & 1:
            return self.strings[h >> 1]
        s = self.take(h >> 1).decode("utf-8")
        if s:
            self.strings.append(s)
        return s

    def _container(self):
        n = self.containers
        self.containers += 1
        self.objects.append(("c", n))

    def value(self):
        m = self.byte()
        if m == 0x00:
            return ("undef",)
        if m == 0x01:
            return ("null",)
        if m in (0x02, 0x03):
            return ("bool", m == 0x03)
        if m == 0x04:
            v = self.u29()
            return ("int", v - 0x20000000 if v & 0x10000000 else v)
        if m == 0x05:
            return ("dbl", struct.unpack(">d", self.take(8))[0])
        if m == 0x06:
            return ("str", self.string())
        h = self.u29()
        if not h & 1:
            entry = self.objects[h >> 1]
            if entry[0] == "c":
                return ("ref3", entry[1])
            return entry
        n = h >> 1
        if m in (0x07, 0x0B):
            v = ("xml", m == 0x0B, self.take(n).decode("utf-8"))
            self.objects.append(v)
            return v
        if m == 0x08:
            v = ("date", struct.unpack(">d", self.take(8))[0])
            self.objects.append(v)
            return v
        if m == 0x0C:
            v = ("bytes", bytes(self.take(n)))
            self.objects.append(v)
            return v
        if m in (0x0D, 0x0E, 0x0F):
            slot = len(self.objects)
            self.objects.append(None)
            fixed = self.byte() == 1
            fmt, w = {0x0D: (">i", 4), 0x0E: (">I", 4), 0x0F: (">d", 8)}[m]
            items = [struct.unpack(fmt, self.take(w))[0] for _ in range(n)]
            v = ({0x0D: "vint", 0x0E: "vuint", 0x0F: "vdbl"}[m], fixed, items)
            self.objects[slot] = v
            return v
        if m == 0x09:
            self._container()
            assoc = []
            while True:
                k = self.string()
                if not k:
                    break
                assoc.append((k, self.value()))
            return ("arr", assoc, [self.value() for _ in range(n)])
        if m == 0x10:
            self._container()
            fixed = self.byte() == 1
            type_name = self.string()
            return ("vobj", fixed, type_name, [self.value() for _ in range(n)])
        if m == 0x11:
            self._container()
            weak = self.byte() == 1
            pairs = []
            for _ in range(n):
                k = self.value()
                pairs.append((k, self.value()))
            return ("dict", weak, pairs)
        if m == 0x0A:
            self._container()
            if not (h >> 1) & 1:
                name, dynamic, sealed = self.traits[h >> 2]
            else:
                if h & 4:
                    raise ValueError("externalizable")
                name = self.string()
                sealed = tuple(self.string() for _ in range(h >> 4))
                dynamic = bool(h & 8)
                self.traits.append((name, dynamic, sealed))
            members = [(s, self.value()) for s in sealed]
            if dynamic:
                while True:
                    k = self.string()
                    if not k:
                        break
                    members.append((k, self.value()))
            return ("obj", name, dynamic, sealed, members)
        raise ValueError("marker %d" % m)


# ---------------------------------------------------------------------------
# AMF0


class Amf0Writer:
    def __init__(self):
        self.amf3 = Amf3Writer()  # one set of AMF3 tables for the whole stream

    @staticmethod
    def name(s):
        b = s.encode("utf-8")
        return struct.pack(">H", len(b)) + b

    def members(self, members):
        return b"".join(self.name(k) + self.value(x) for k, x in members) + b"\x00\x00\x09"

    def value(self, v):
        t = v[0]
        if t == "num":
            return b"\x00" + struct.pack(">d", v[1])
        if t == "bool":
            return b"\x01" + bytes([1 if v[1] else 0])
        if t == "str":
            b = v[1].encode("utf-8")
            if len(b) < 0x10000:
                return b"\x02" + struct.pack(">H", len(b)) + b
            return b"\x0c" + struct.pack(">I", len(b)) + b
        if t == "obj":
            if v[1] is None:
                return b"\x03" + self.members(v[2])
            return b"\x10" + self.name(v[1]) + self.members(v[2])
        if t == "null":
            return b"\x05"
        if t == "undef":
            return b"\x06"
        if t == "ref":
            return b"\x07" + struct.pack(">H", v[1])
        if t == "ecma":
            return b"\x08" + struct.pack(">I", v[1]) + self.members(v[2])
        if t == "strict":
            return b"\x0a" + struct.pack(">I", len(v[1])) + b"".join(self.value(x) for x in v[1])
        if t == "date":
            return b"\x0b" + struct.pack(">dH", v[1], v[2])
        if t == "xml":
            b = v[1].encode("utf-8")
            return b"\x0f" + struct.pack(">I", len(b)) + b
        if t == "amf3":
            return b"\x11" + self.amf3.value(v[1])
        raise ValueError(t)


class Amf0Reader:
    def __init__(self, data, pos=0):
        self.d = data
        self.p = pos
        self.amf3 = Amf3Reader(data)

    def take(self, n):
        if self.p + n > len(self.d):
            raise EOFError
        b = self.d[self.p:self.p + n]
        self.p += n
        return b

    def name(self):
        (n,) = struct.unpack(">H", self.take(2))
        return self.take(n).decode("utf-8")

    def members(self):
        out = []
        while True:
            k = self.name()
            if self.d[self.p] == 0x09:
                self.p += 1
                return out
            out.append((k, self.value()))

    def value(self):
        m = self.take(1)[0]
        if m == 0x00:
            return ("num", struct.unpack(">d", self.take(8))[0])
        if m == 0x01:
            return ("bool", self.take(1)[0] != 0)
        if m == 0x02:
            return ("str", self.name())
        if m == 0x03:
            return ("obj", None, self.members())
        if m == 0x05:
            return ("null",)
        if m == 0x06:
            return ("undef",)
        if m == 0x07:
            return ("ref", struct.unpack(">H", self.take(2))[0])
        if m == 0x08:
            (count,) = struct.unpack(">I", self.take(4))
            return ("ecma", count, self.members())
        if m == 0x0A:
            (count,) = struct.unpack(">I", self.take(4))
            return ("strict", [self.value() for _ in range(count)])
        if m == 0x0B:
            ms, tz = struct.unpack(">dH", self.take(10))
            return ("date", ms, tz)
        if m == 0x0C:
            (n,) = struct.unpack(">I", self.take(4))
            return ("str", self.take(n).decode("utf-8"))
        if m == 0x0F:
            (n,) = struct.unpack(">I", self.take(4))
            return ("xml", self.take(n).decode("utf-8"))
        if m == 0x10:
            name = self.name()
            return ("obj", name, self.members())
        if m == 0x11:
            self.amf3.p = self.p
            v = self.amf3.value()
            self.p = self.amf3.p
            return ("amf3", v)
        raise ValueError("marker %d" % m)


# ---------------------------------------------------------------------------
# SOL files and packets

SIGNATURE = b"TCSO\x00\x04\x00\x00\x00\x00"


def write_sol(name, version, elements):
    body = b""
    if version == 3:
        w = Amf3Writer()
        for k, v in elements:
            body += w.string(k) + w.value(v) + b"\x00"
    else:
        w = Amf0Writer()
        for k, v in elements:
            body += Amf0Writer.name(k) + w.value(v) + b"\x00"
    nb = name.encode("utf-8")
    length = 16 + len(nb) + len(body)
    return b"\x00\xbf" + struct.pack(">I", length) + SIGNATURE + struct.pack(">H", len(nb)) + nb + \
        b"\x00\x00\x00" + bytes([version]) + body


def read_sol(data):
    assert data[:2] == b"\x00\xbf", "signature"
    (length,) = struct.unpack(">I", data[2:6])
    assert data[6:16] == SIGNATURE, "TCSO"
    (n,) = struct.unpack(">H", data[16:18])
    name = data[18:18 + n].decode("utf-8")
    p = 18 + n
    assert data[p:p + 3] == b"\x00\x00\x00", "pad"
    version = data[p + 3]
    p += 4
    elements = []
    if version == 3:
        r = Amf3Reader(data, p)
        while r.p < len(data):
            k = r.string()
            v = r.value()
            assert r.byte() == 0, "element end"
            elements.append((k, v))
        assert r.p == len(data)
    else:
        r = Amf0Reader(data, p)
        while r.p < len(data):
            k = r.name()
            v = r.value()
            assert r.take(1) == b"\x00", "element end"
            elements.append((k, v))
    return (length == len(data) - 6, name, version, elements)


def write_packet(version, headers, messages):
    out = struct.pack(">HH", version, len(headers))
    for name, must, v in headers:
        b = Amf0Writer().value(v)
        out += Amf0Writer.name(name) + bytes([1 if must else 0]) + struct.pack(">I", len(b)) + b
    out += struct.pack(">H", len(messages))
    for target, response, v in messages:
        b = Amf0Writer().value(v)
        out += Amf0Writer.name(target) + Amf0Writer.name(response) + struct.pack(">I", len(b)) + b
    return out


def read_packet(data):
    r = Amf0Reader(data)
    version, count = struct.unpack(">HH", r.take(4))
    headers = []
    for _ in range(count):
        name = r.name()
        must = r.take(1)[0] != 0
        (n,) = struct.unpack(">I", r.take(4))
        headers.append((name, must, Amf0Reader(r.take(n)).value()))
    (count,) = struct.unpack(">H", r.take(2))
    messages = []
    for _ in range(count):
        target = r.name()
        response = r.name()
        (n,) = struct.unpack(">I", r.take(4))
        messages.append((target, response, Amf0Reader(r.take(n)).value()))
    assert r.p == len(data), "trailing bytes"
    return (version, headers, messages)


def read_stream(data, amf3):
    r = Amf3Reader(data) if amf3 else Amf0Reader(data)
    out = []
    while r.p < len(data):
        out.append(r.value())
    return out


# ---------------------------------------------------------------------------
# Random trees


class Gen:
    def __init__(self, rng):
        self.r = rng
        self.containers = 0  # AMF3 containers opened so far in the current AMF3 stream

    def text(self, max_len=12):
        alphabet = "abcxyz_09 é漢\U0001F600\"\\\n"
        return "".join(self.r.choice(alphabet) for _ in range(self.r.randint(0, max_len)))

    def name(self):
        while True:
            s = self.text(8)
            if s:
                return s

    def number(self):
        return self.r.choice([0.0, -0.0, 1.5, -1e300, 5e-324, float(self.r.randint(-10**9, 10**9)),
                              self.r.uniform(-1e6, 1e6), math.inf, -math.inf])

    def amf0(self, depth):
        kinds = ["num", "bool", "str", "null", "undef", "ref", "date", "xml"]
        if depth < 4:
            kinds += ["obj", "tobj", "ecma", "strict", "amf3"] * 2
        k = self.r.choice(kinds)
        if k == "num":
            return ("num", self.number())
        if k == "bool":
            return ("bool", self.r.random() < 0.5)
        if k == "str":
            return ("str", self.text() if self.r.random() < 0.95 else "L" * 70000)
        if k in ("null", "undef"):
            return (k,)
        if k == "ref":
            return ("ref", self.r.randint(0, 65535))
        if k == "date":
            return ("date", float(self.r.randint(-2**40, 2**40)), self.r.randint(0, 65535))
        if k == "xml":
            return ("xml", "<a>" + self.text() + "</a>")
        if k in ("obj", "tobj", "ecma"):
            members = [(self.name(), self.amf0(depth + 1)) for _ in range(self.r.randint(0, 4))]
            if k == "obj":
                return ("obj", None, members)
            if k == "tobj":
                return ("obj", self.text(6), members)
            return ("ecma", self.r.randint(0, 2**32 - 1), members)
        if k == "strict":
            return ("strict", [self.amf0(depth + 1) for _ in range(self.r.randint(0, 4))])
        return ("amf3", self.amf3(depth + 1))

    def amf3(self, depth):
        kinds = ["undef", "null", "bool", "int", "dbl", "str", "xml", "date", "bytes", "vint", "vuint", "vdbl"]
        if self.containers:
            kinds += ["ref3"]
        if depth < 5:
            kinds += ["obj", "arr", "vobj", "dict"] * 2
        k = self.r.choice(kinds)
        if k in ("undef", "null"):
            return (k,)
        if k == "bool":
            return ("bool", self.r.random() < 0.5)
        if k == "int":
            return ("int", self.r.choice([0, -1, 0x0FFFFFFF, -0x10000000, 0x7F, 0x80, 0x3FFF, 0x4000,
                                          self.r.randint(-0x10000000, 0x0FFFFFFF)]))
        if k == "dbl":
            return ("dbl", self.number())
        if k == "str":
            return ("str", self.r.choice([self.text(), "shared", "", self.text(3)]))
        if k == "xml":
            return ("xml", self.r.random() < 0.5, "<x>" + self.text() + "</x>")
        if k == "date":
            return ("date", float(self.r.randint(0, 4)))
        if k == "bytes":
            return ("bytes", bytes(self.r.randint(0, 255) for _ in range(self.r.randint(0, 6))))
        if k == "vint":
            return ("vint", self.r.random() < 0.5, [self.r.randint(-2**31, 2**31 - 1) for _ in range(self.r.randint(0, 4))])
        if k == "vuint":
            return ("vuint", self.r.random() < 0.5, [self.r.randint(0, 2**32 - 1) for _ in range(self.r.randint(0, 4))])
        if k == "vdbl":
            return ("vdbl", self.r.random() < 0.5, [self.number() for _ in range(self.r.randint(0, 4))])
        if k == "ref3":
            return ("ref3", self.r.randrange(self.containers))
        self.containers += 1
        if k == "arr":
            assoc = [(self.name(), self.amf3(depth + 1)) for _ in range(self.r.choice([0, 0, 1, 3]))]
            # names are unique so that the model's member lookups stay simple
            assoc = list(dict(assoc).items())
            return ("arr", assoc, [self.amf3(depth + 1) for _ in range(self.r.randint(0, 4))])
        if k == "vobj":
            return ("vobj", self.r.random() < 0.5, self.r.choice(["", "T", "flash.geom::Point"]),
                    [self.amf3(depth + 1) for _ in range(self.r.randint(0, 3))])
        if k == "dict":
            return ("dict", self.r.random() < 0.5,
                    [(self.amf3(depth + 1), self.amf3(depth + 1)) for _ in range(self.r.randint(0, 3))])
        name = self.r.choice(["", "", "Point", "a.b::C"])
        sealed = tuple(self.r.sample(["x", "y", "z", "w"], self.r.randint(0, 3)))
        dynamic = self.r.random() < 0.6
        if name == "":
            # one traits record per class name keeps the model simple
            sealed, dynamic = (), True
        elif name == "Point":
            sealed, dynamic = ("x", "y"), False
        else:
            sealed, dynamic = ("z",), True
        members = [(s, self.amf3(depth + 1)) for s in sealed]
        if dynamic:
            for _ in range(self.r.randint(0, 3)):
                n = self.name()
                if n not in sealed and n not in dict(members):
                    members.append((n, self.amf3(depth + 1)))
        return ("obj", name, dynamic, sealed, members)


def generate(directory, seed, count):
    rng = random.Random(seed)
    os.makedirs(directory, exist_ok=True)
    for i in range(count):
        g = Gen(rng)
        kind = i % 4
        if kind == 0:
            w = Amf0Writer()
            data = b"".join(w.value(g.amf0(0)) for _ in range(rng.randint(1, 4)))
            ext = "amf0"
        elif kind == 1:
            w = Amf3Writer()
            data = b"".join(w.value(g.amf3(0)) for _ in range(rng.randint(1, 4)))
            ext = "amf3"
        elif kind == 2:
            version = rng.choice([0, 3])
            if version == 3:
                elements = [(g.name(), g.amf3(0)) for _ in range(rng.randint(1, 5))]
            else:
                elements = [(g.name(), g.amf0(0)) for _ in range(rng.randint(0, 5))]
            data = write_sol(g.text(10), version, elements)
            ext = "sol"
        else:
            headers = [(g.name(), rng.random() < 0.5, Gen(rng).amf0(1)) for _ in range(rng.randint(0, 2))]
            messages = [(g.text(), "/%d" % j, Gen(rng).amf0(0)) for j in range(rng.randint(0, 3))]
            data = write_packet(rng.choice([0, 3]), headers, messages)
            ext = "pkt"
        with open(os.path.join(directory, "%03d.%s" % (i, ext)), "wb") as f:
            f.write(data)


def decode(path, data):
    ext = path.rsplit(".", 1)[1]
    if ext == "amf0":
        return read_stream(data, False)
    if ext == "amf3":
        return read_stream(data, True)
    if ext == "sol":
        return read_sol(data)
    return read_packet(data)


def same(a, b):
    """Structural equality in which NaN equals NaN and -0.0 differs from 0.0."""
    if isinstance(a, float) and isinstance(b, float):
        return struct.pack(">d", a) == struct.pack(">d", b) or (math.isnan(a) and math.isnan(b))
    if isinstance(a, (list, tuple)) and isinstance(b, (list, tuple)):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    return type(a) == type(b) and a == b


def check(directory):
    failures = 0
    checked = 0
    for name in sorted(os.listdir(directory)):
        if name.endswith(".out"):
            continue
        path = os.path.join(directory, name)
        out = path + ".out"
        if not os.path.exists(out):
            print("missing output for", name)
            failures += 1
            continue
        original = decode(path, open(path, "rb").read())
        try:
            again = decode(path, open(out, "rb").read())
        except Exception as e:  # noqa: BLE001 - report any decoding failure
            print(name, "does not read back:", repr(e))
            failures += 1
            continue
        checked += 1
        if not same(original, again):
            print(name, "differs:\n  ", original, "\n  ", again)
            failures += 1
    print("checked", checked, "failures", failures)
    return failures == 0 and checked > 0


def main():
    cmd = sys.argv[1]
    if cmd == "gen":
        generate(sys.argv[2], int(sys.argv[3]) if len(sys.argv) > 3 else 1, int(sys.argv[4]) if len(sys.argv) > 4 else 200)
    elif cmd == "check":
        sys.exit(0 if check(sys.argv[2]) else 1)
    elif cmd == "sol":
        elements = [
            ("count", ("int", 42)),
            ("name", ("str", "Vindle é")),
            ("pos", ("obj", "Point", False, ("x", "y"), [("x", ("dbl", 1.5)), ("y", ("dbl", -2.0))])),
            ("list", ("arr", [], [("str", "a"), ("bool", True), ("null",)])),
            ("when", ("date", 1000.0)),
            ("self", ("obj", "", True, (), [("me", ("ref3", 2))])),
        ]
        with open(sys.argv[2], "wb") as f:
            f.write(write_sol(sys.argv[3], 3, elements))
    else:
        sys.exit("unknown command " + cmd)


if __name__ == "__main__":
    main()
