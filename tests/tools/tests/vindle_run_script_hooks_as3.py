#!/usr/bin/env python3
"""Haxe programs whose lines come from script methods the AVM2 engine calls on
its own: valueOf and toString when an object must become a primitive, a
Proxy subclass's flash_proxy overrides, and a movie's overrides of class-library
methods (void ones among them); and the `arguments` objects and bound methods
the engine makes for calls. Each is built as an AS3 movie and run
in vindle-run, with and without the AVM2 optimizer; its lines must equal
PROG.expected.

A program named with --node is also built as JavaScript and run in node: the
lines where the two engines agree by design must equal node's. A line the AS3
rules give differently is printed by the movie with "as3 " and by the script
with "es3 " after the trace position; those lines are left out of the node
comparison (the expected file holds the AS3 ones).

    vindle_run_script_hooks_as3.py RUNNER DIR OUT_DIR [--node PROG]...
"""
import argparse
import difflib
import os
import re
import shutil
import struct
import subprocess
import sys
import zlib

# Programs, the SWF versions they run under and the classes made dynamic in
# the built movie. Haxe 4.2's exception wrapper needs a stack trace, which a
# movie below version 18 does not give.
PROGRAMS = [("ToPrimitive", ["43"], []), ("ProxyHooks", ["43"], ["OpenHooks", "OpenBare"]),
            ("LibraryOverrides", ["10", "43"], []), ("ArgumentsObjects", ["10", "43"], [])]

MARK = re.compile(r"^[^:]+:\d+: (as3|es3) ")


def run(cmd, cwd=None):
    p = subprocess.run(cmd, cwd=cwd, capture_output=True, timeout=300)
    return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")


def unseal(path, class_names):
    """Clears the sealed flag of the named classes in a movie's ABC (Haxe 4
    declares every class sealed). Returns the names it changed."""
    data = open(path, "rb").read()
    sig = data[:3]
    body = zlib.decompress(data[8:]) if sig == b"CWS" else data[8:]
    buf = bytearray(data[:8] + body)
    nbits = buf[8] >> 3
    p = 8 + (5 + nbits * 4 + 7) // 8 + 4
    changed = []
    while p < len(buf):
        code_len = struct.unpack_from("<H", buf, p)[0]
        p += 2
        code, length = code_len >> 6, code_len & 63
        if length == 63:
            length = struct.unpack_from("<I", buf, p)[0]
            p += 4
        if code in (72, 82):
            start = p
            if code == 82:
                start = buf.index(0, p + 4) + 1
            changed += _unseal_abc(buf, start, class_names)
        p += length
    out = bytes(buf[8:])
    if sig == b"CWS":
        out = zlib.compress(out)
    open(path, "wb").write(bytes(buf[:8]) + out)
    return changed


def _unseal_abc(b, q, class_names):
    def u30():
        nonlocal q
        r = s = 0
        while True:
            c = b[q]
            q += 1
            r |= (c & 127) << s
            s += 7
            if not c & 128:
                return r

    q += 4  # minor and major version
    for _ in range(max(u30() - 1, 0)):
        u30()  # ints
    for _ in range(max(u30() - 1, 0)):
        u30()  # uints
    doubles = u30()
    q += 8 * max(doubles - 1, 0)
    strings = [""]
    for _ in range(max(u30() - 1, 0)):
        n = u30()
        strings.append(bytes(b[q:q + n]).decode("utf-8", "replace"))
        q += n
    for _ in range(max(u30() - 1, 0)):
        q += 1
        u30()  # namespaces
    for _ in range(max(u30() - 1, 0)):
        for _ in range(u30()):
            u30()  # namespace sets
    names = [None]
    for _ in range(max(u30() - 1, 0)):
        kind = b[q]
        q += 1
        if kind in (0x07, 0x0D):
            u30()
            names.append(strings[u30()])
        elif kind in (0x0F, 0x10, 0x09, 0x0E):
            names.append(strings[u30()])
            if kind in (0x09, 0x0E):
                u30()
        elif kind in (0x11, 0x12):
            names.append(None)
        elif kind in (0x1B, 0x1C):
            u30()
            names.append(None)
        elif kind == 0x1D:
            u30()
            for _ in range(u30()):
                u30()
            names.append(None)
        else:
            raise ValueError("multiname kind %d" % kind)
    for _ in range(u30()):  # methods
        params = u30()
        u30()
        for _ in range(params):
            u30()
        u30()
        flags = b[q]
        q += 1
        if flags & 0x08:
            for _ in range(u30()):
                u30()
                q += 1
        if flags & 0x80:
            for _ in range(params):
                u30()
    for _ in range(u30()):  # metadata
        u30()
        for _ in range(2 * u30()):
            u30()
    changed = []
    for _ in range(u30()):  # instances
        name = names[u30()]
        u30()
        if name in class_names and b[q] & 0x01:
            b[q] &= ~0x01
            changed.append(name)
        flags = b[q]
        q += 1
        if flags & 0x08:
            u30()
        for _ in range(u30()):
            u30()
        u30()
        q = _skip_traits_at(b, q)
    return changed


def _skip_traits_at(b, q):
    def u30():
        nonlocal q
        r = s = 0
        while True:
            c = b[q]
            q += 1
            r |= (c & 127) << s
            s += 7
            if not c & 128:
                return r

    for _ in range(u30()):
        u30()
        kind = b[q]
        q += 1
        k = kind & 0x0F
        if k in (0, 6):
            u30()
            u30()
            if u30():
                q += 1
        else:
            u30()
            u30()
        if kind & 0x40:
            for _ in range(u30()):
                u30()
    return q


def marked(line, which):
    m = MARK.match(line)
    return m is not None and m.group(1) == which


def diff(a, b, name_a, name_b):
    return "\n".join(difflib.unified_diff(a, b, name_a, name_b, lineterm=""))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("runner")
    ap.add_argument("dir")
    ap.add_argument("out")
    ap.add_argument("--node", action="append", default=[])
    opts = ap.parse_args()
    for tool in ["haxe"] + (["node"] if opts.node else []):
        if shutil.which(tool) is None:
            print("%s is not installed" % tool)
            return 1
    os.makedirs(opts.out, exist_ok=True)
    status = 0
    for name, versions, dynamic in PROGRAMS:
        shutil.copyfile(os.path.join(opts.dir, name + ".hx"), os.path.join(opts.out, name + ".hx"))
        with open(os.path.join(opts.dir, name + ".expected"), encoding="utf-8") as f:
            expected = f.read().splitlines()
        if name in opts.node:
            script = os.path.join(opts.out, name + ".js")
            code, out, err = run(["haxe", "-cp", opts.out, "-main", name, "-js", script])
            if code != 0:
                print("%s: haxe -js failed:\n%s%s" % (name, out, err))
                return 1
            code, out, err = run(["node", script])
            if code != 0:
                print("%s: node failed:\n%s" % (name, err))
                return 1
            node = [l for l in out.splitlines() if not marked(l, "es3")]
            shared = [l for l in expected if not marked(l, "as3")]
            if node != shared:
                print("%s: the expected lines differ from node's:\n%s" % (name, diff(node, shared, "node", "expected")))
                status = 1
        for version in versions:
            movie = os.path.join(opts.out, "%s-%s.swf" % (name, version))
            code, out, err = run(["haxe", "-cp", opts.out, "-main", name, "-swf", movie, "-swf-version", version,
                                  "-D", "dontWaitStage", "-D", "native_trace"])
            if code != 0:
                print("%s: haxe -swf failed:\n%s%s" % (name, out, err))
                return 1
            if dynamic and sorted(unseal(movie, dynamic)) != sorted(dynamic):
                print("%s: the classes %s were not all found sealed in the movie" % (name, dynamic))
                return 1
            for extra in ([], ["--no-avm2-optimizer"]):
                code, out, err = run([opts.runner, movie, "--frames", "2", "--seed", "1"] + extra)
                ours = out.splitlines()
                label = "%s (swf %s%s)" % (name, version, " " + " ".join(extra) if extra else "")
                if code != 0 or ours != expected:
                    print("%s: status %d, differs from %s.expected:\n%s\nstandard error:\n%s" % (
                        label, code, name, diff(expected, ours, "expected", "vindle-run"), err))
                    status = 1
                else:
                    print("%s: as expected" % label)
    return status


if __name__ == "__main__":
    sys.exit(main())
