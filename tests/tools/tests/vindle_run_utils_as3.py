#!/usr/bin/env python3
"""Haxe movies that drive flash.utils (and, with --net, flash.net) through
vindle-run, each compared line by line with its .expected file.

Timers: timeouts, intervals and Timer objects at 100 frames a second, whose
firings must come in the order of their due times (worked out in the
program's header comment).

SharedObjects: run twice over one --storage folder, from inside the folder
of the movie (a file URL, whose shared objects live under "localhost"); the
second run must read what the first wrote, and the hiscore file as lso-dump
prints it must equal the tail of SharedObjects.expected.

    vindle_run_utils_as3.py RUNNER LSO_DUMP SOURCE_DIR OUT_DIR
"""
import os
import shutil
import subprocess
import sys

# name, SWF version, frame rate, frames
PROGRAMS = [
    ("Timers", 10, 100, 40),
]


def read_lines(path):
    with open(path, encoding="utf-8") as f:
        return f.read().splitlines()


def differs(what, got, expected):
    if got == expected:
        return False
    print("%s differs:" % what)
    for i in range(max(len(got), len(expected))):
        g = got[i] if i < len(got) else "<none>"
        e = expected[i] if i < len(expected) else "<none>"
        if g != e:
            print("  line %d: got %r, expected %r" % (i + 1, g, e))
    return True


def compile_program(source_dir, out, name, version, rate):
    shutil.copyfile(os.path.join(source_dir, name + ".hx"), os.path.join(out, name + ".hx"))
    movie = os.path.join(out, "%s-%d.swf" % (name.lower(), version))
    subprocess.run(["haxe", "-cp", out, "-main", name, "-swf", movie, "-swf-version", str(version), "-swf-header",
                    "100:100:%d:FFFFFF" % rate, "-D", "native_trace", "-D", "dontWaitStage"], check=True)
    return movie


def main():
    runner, lso_dump, source_dir, out = sys.argv[1:5]
    if shutil.which("haxe") is None:
        print("haxe is not installed")
        return 1
    os.makedirs(out, exist_ok=True)
    status = 0
    for name, version, rate, frames in PROGRAMS:
        movie = compile_program(source_dir, out, name, version, rate)
        trace = os.path.join(out, name + ".trace.txt")
        for extra in ([], ["--no-avm2-optimizer"]):
            p = subprocess.run([runner, movie, "--frames", str(frames), "--trace", trace] + extra,
                               capture_output=True, timeout=300)
            if p.returncode != 0:
                print("vindle-run %s %s: status %d\n%s" % (name, " ".join(extra), p.returncode,
                                                           p.stderr.decode("utf-8", "replace")))
                status = 1
                continue
            if differs("%s %s" % (name, " ".join(extra)), read_lines(trace),
                       read_lines(os.path.join(source_dir, name + ".expected"))):
                status = 1
    if shared_objects(runner, lso_dump, source_dir, out) != 0:
        status = 1
    return status


def shared_objects(runner, lso_dump, source_dir, out):
    movie = compile_program(source_dir, out, "SharedObjects", 10, 24)
    storage = os.path.join(out, "storage")
    shutil.rmtree(storage, ignore_errors=True)
    got = []
    for run in (1, 2):
        got.append("--- run %d" % run)
        p = subprocess.run([runner, os.path.basename(movie), "--frames", "1", "--storage", storage],
                           cwd=out, capture_output=True, timeout=300)
        if p.returncode != 0:
            print("vindle-run SharedObjects: status %d\n%s" % (p.returncode, p.stderr.decode("utf-8", "replace")))
            return 1
        got += p.stdout.decode("utf-8", "replace").splitlines()
    files = []
    for root, _, names in os.walk(storage):
        files += [os.path.join(root, n) for n in names if n == "hiscore.sol"]
    if len(files) != 1:
        print("expected one hiscore.sol under %s, found %r" % (storage, files))
        return 1
    got.append("--- " + os.path.relpath(files[0], storage).replace(os.sep, "/").split("/", 1)[0] + " hiscore.sol")
    p = subprocess.run([lso_dump, files[0]], capture_output=True, timeout=60)
    # The elements follow the data object's enumeration order, which is not fixed.
    dump = p.stdout.decode("utf-8", "replace").splitlines()
    got += [l for l in dump if not l.startswith("Element ")] + sorted(l for l in dump if l.startswith("Element "))
    return 1 if differs("SharedObjects", got, read_lines(os.path.join(source_dir, "SharedObjects.expected"))) else 0


if __name__ == "__main__":
    sys.exit(main())
