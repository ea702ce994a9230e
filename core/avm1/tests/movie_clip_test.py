#!/usr/bin/env python3
"""The MovieClip class in compiled movies: each case compiles a JavaScript-subset
source (tests/tools/js2avm1), optionally after an assembly prefix of library
symbols (movie_clip/library.asm), plays it with vindle-run and compares the trace
with movie_clip/<case>.expected.

    movie_clip_test.py RUNNER OUT_DIR [CASE...]
    movie_clip_test.py RUNNER OUT_DIR --update CASE...   (writes the expected files)
"""
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
DIR = os.path.join(HERE, "movie_clip")
TOOLS = os.path.join(HERE, "..", "..", "..", "tests", "tools")

# name: (source, SWF version, library prefix, frames, input events file)
CASES = {
    "props": ("props.js", 8, False, 1, None),
    "visibility5": ("visibility.js", 5, False, 1, None),
    "visibility6": ("visibility.js", 6, False, 1, None),
    "visibility7": ("visibility.js", 7, False, 1, None),
    "visibility8": ("visibility.js", 8, False, 1, None),
    "methods": ("methods.js", 8, True, 1, None),
    "bounds7": ("bounds7.js", 7, False, 1, None),
    "bounds8": ("bounds8.js", 8, False, 1, None),
    "swf5": ("swf5.js", 5, True, 1, None),
    "drag": ("drag.js", 8, False, 6, "drag_events.txt"),
}


def build(name, out):
    src, version, prefix, _, _ = CASES[name]
    js = subprocess.run([sys.executable, os.path.join(TOOLS, "js2avm1"), os.path.join(DIR, src), "--swf", str(version),
                         "--asm"], check=True, capture_output=True, text=True).stdout
    body = "\n".join(l for l in js.splitlines() if not l.startswith(".swf"))
    text = f".swf {version}\n"
    if prefix:
        text += open(os.path.join(DIR, "library.asm")).read() + "\n"
    text += body + "\n"
    asm = os.path.join(out, name + ".asm")
    with open(asm, "w") as f:
        f.write(text)
    swf = os.path.join(out, name + ".swf")
    subprocess.run([sys.executable, os.path.join(TOOLS, "avm1asm"), asm, "-o", swf], check=True)
    return swf


def run(runner, name, out):
    swf = build(name, out)
    _, _, _, frames, events = CASES[name]
    trace = os.path.join(out, name + ".trace")
    cmd = [runner, swf, "--frames", str(frames), "--trace", trace]
    if events:
        cmd += ["--input", os.path.join(DIR, events)]
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return open(trace).read()


def main():
    runner, out = sys.argv[1], sys.argv[2]
    rest = sys.argv[3:]
    update = "--update" in rest
    names = [n for n in rest if n != "--update"] or list(CASES)
    os.makedirs(out, exist_ok=True)
    passed = failed = 0
    for name in names:
        got = run(runner, name, out)
        path = os.path.join(DIR, name + ".expected")
        if update:
            with open(path, "w") as f:
                f.write(got)
            print(f"{name}: written")
            continue
        want = open(path).read()
        if got == want:
            passed += 1
            continue
        failed += 1
        print(f"{name}: traced")
        for i, (g, w) in enumerate(zip(got.splitlines(), want.splitlines())):
            if g != w:
                print(f"  line {i + 1}: got {g!r}, expected {w!r}")
        if len(got.splitlines()) != len(want.splitlines()):
            print(f"  {len(got.splitlines())} lines, expected {len(want.splitlines())}")
    if not update:
        print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
