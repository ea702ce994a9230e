#!/usr/bin/env python3
"""Haxe movies over AMF values and embedded binary data, through vindle-run,
each compared line by line with its .expected file.

BinaryData: ByteArray subclasses linked to DefineBinaryData characters by
Haxe's @:file; the SWF's SymbolClass tag is then rewritten here so that one
of them names the movie's DefineSound character instead (a link Haxe cannot
write), whose construction must fail with #2136.

AmfValues: vectors, dictionaries and XML through ByteArray.writeObject and
readObject, run twice over one --storage folder; the second run reads back
the shared object the first flushed, and that file as lso-dump prints it must
equal the tail of AmfValues.expected (its element lines sorted, since they
follow the data object's enumeration order).

    vindle_run_amf_as3.py RUNNER LSO_DUMP SOURCE_DIR OUT_DIR
"""
import os
import shutil
import struct
import subprocess
import sys
import wave
import zlib

from as3_movie_util import read_lines, differs


def compile_program(source_dir, out, name, version, extra=()):
    for f in os.listdir(source_dir):
        src = os.path.join(source_dir, f)
        if os.path.isfile(src):
            shutil.copyfile(src, os.path.join(out, f))
    movie = os.path.join(out, "%s-%d.swf" % (name.lower(), version))
    subprocess.run(["haxe", "-cp", out, "-main", name, "-swf", movie, "-swf-version", str(version),
                    "-D", "native_trace", "-D", "dontWaitStage"] + list(extra), check=True, cwd=out)
    return movie


def run(runner, movie, args, cwd):
    p = subprocess.run([runner, os.path.basename(movie)] + args, cwd=cwd, capture_output=True, timeout=300)
    if p.returncode != 0:
        print("vindle-run %s: status %d\n%s" % (movie, p.returncode, p.stderr.decode("utf-8", "replace")))
        return None
    return p.stdout.decode("utf-8", "replace").splitlines()


def tags(body):
    """(code, start of the header, start of the body, length) of each tag after the header."""
    nbits = body[8] >> 3
    pos = 8 + (5 + 4 * nbits + 7) // 8 + 4
    out = []
    while pos + 2 <= len(body):
        (head,) = struct.unpack_from("<H", body, pos)
        code, length, start = head >> 6, head & 0x3F, pos + 2
        if length == 0x3F:
            (length,) = struct.unpack_from("<I", body, start)
            start += 4
        out.append((code, pos, start, length))
        pos = start + length
        if code == 0:
            break
    return out


def relink(movie, class_name, to_code):
    """Points the SymbolClass entry of class_name at the first character of tag to_code."""
    with open(movie, "rb") as f:
        data = f.read()
    if data[:3] == b"CWS":
        body = bytearray(data[:8] + zlib.decompress(data[8:]))
    else:
        body = bytearray(data)
    found = [t for t in tags(body) if t[0] == to_code]
    target = struct.unpack_from("<H", body, found[0][2])[0]
    for code, _, start, length in tags(body):
        if code != 76:
            continue
        (count,) = struct.unpack_from("<H", body, start)
        pos = start + 2
        for _ in range(count):
            end = body.index(b"\0", pos + 2)
            if body[pos + 2:end].decode() == class_name:
                struct.pack_into("<H", body, pos, target)
                with open(movie, "wb") as f:
                    f.write(b"FWS" + bytes(body[3:]))
                return
            pos = end + 1
    raise RuntimeError("no SymbolClass entry for " + class_name)


def binary_data(runner, source_dir, out):
    with wave.open(os.path.join(out, "tone.wav"), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(11025)
        w.writeframes(struct.pack("<8h", 0, 1000, 2000, 1000, 0, -1000, -2000, -1000))
    movie = compile_program(source_dir, out, "BinaryData", 11)
    relink(movie, "Broken", 14)
    lines = run(runner, movie, ["--frames", "1"], out)
    if lines is None:
        return 1
    return 1 if differs("BinaryData", lines, read_lines(os.path.join(source_dir, "BinaryData.expected"))) else 0


def amf_values(runner, lso_dump, source_dir, out):
    movie = compile_program(source_dir, out, "AmfValues", 11)
    storage = os.path.join(out, "storage")
    shutil.rmtree(storage, ignore_errors=True)
    got = []
    for n in (1, 2):
        got.append("--- run %d" % n)
        lines = run(runner, movie, ["--frames", "1", "--storage", storage], out)
        if lines is None:
            return 1
        got += lines
    files = []
    for root, _, names in os.walk(storage):
        files += [os.path.join(root, n) for n in names if n == "amfvalues.sol"]
    if len(files) != 1:
        print("expected one amfvalues.sol under %s, found %r" % (storage, files))
        return 1
    got.append("--- amfvalues.sol")
    p = subprocess.run([lso_dump, files[0]], capture_output=True, timeout=60)
    dump = p.stdout.decode("utf-8", "replace").splitlines()
    got += [l for l in dump if not l.startswith("Element ")] + sorted(l for l in dump if l.startswith("Element "))
    return 1 if differs("AmfValues", got, read_lines(os.path.join(source_dir, "AmfValues.expected"))) else 0


def main():
    runner, lso_dump, source_dir, out = sys.argv[1:5]
    if shutil.which("haxe") is None:
        print("haxe is not installed")
        return 1
    os.makedirs(out, exist_ok=True)
    status = 0
    if amf_values(runner, lso_dump, source_dir, out) != 0:
        status = 1
    if binary_data(runner, source_dir, out) != 0:
        status = 1
    return status


if __name__ == "__main__":
    sys.exit(main())
