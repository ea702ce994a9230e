#!/usr/bin/env python3
"""Haxe movies run by vindle-run and compared line by line with their
.expected files.

TouchInput (touch_as3/): touches and a game controller from TouchInput.input
(vindle-run --input) reach the movie's TouchEvent, MouseEvent, GameInput and
GameInputControl listeners.

UnloadTimers (unload_as3/): a movie embeds UnloadChild (compiled first, taken
in with @:file) and loads it from bytes; Loader.unloadAndStop must silence the
child's Timer, interval, timeout and stage listeners, while the parent's own
timer and listener go on.

    vindle_run_touch_unload_as3.py RUNNER SOURCE_DIR OUT_DIR
(SOURCE_DIR holds touch_as3/ and unload_as3/.)
"""
import os
import shutil
import subprocess
import sys

from as3_movie_util import read_lines, differs


def haxe(out, main, movie, header, version="11"):
    subprocess.run(["haxe", "-cp", out, "-main", main, "-swf", movie, "-swf-version", version, "-swf-header", header,
                    "-D", "native_trace", "-D", "dontWaitStage"], check=True, cwd=out)


def run(runner, movie, args, cwd):
    p = subprocess.run([runner, movie] + args, cwd=cwd, capture_output=True, timeout=300)
    if p.returncode != 0:
        print("vindle-run %s: status %d\n%s" % (movie, p.returncode, p.stderr.decode("utf-8", "replace")))
        return None
    return p.stdout.decode("utf-8", "replace").splitlines()


def prepare(source, out):
    shutil.rmtree(out, ignore_errors=True)
    shutil.copytree(source, out)


def touch_input(runner, source_dir, out):
    work = os.path.join(out, "touch")
    prepare(os.path.join(source_dir, "touch_as3"), work)
    haxe(work, "TouchInput", "touch.swf", "300:300:10:FFFFFF", "11.8")
    lines = run(runner, "touch.swf", ["--frames", "14", "--input", "TouchInput.input"], work)
    if lines is None:
        return 1
    return 1 if differs("TouchInput", lines, read_lines(os.path.join(work, "TouchInput.expected"))) else 0


def unload_timers(runner, source_dir, out):
    work = os.path.join(out, "unload")
    prepare(os.path.join(source_dir, "unload_as3"), work)
    haxe(work, "UnloadChild", "unloadchild.swf", "100:100:10:FFFFFF")
    haxe(work, "UnloadTimers", "unload.swf", "100:100:10:FFFFFF")
    lines = run(runner, "unload.swf", ["--frames", "12"], work)
    if lines is None:
        return 1
    return 1 if differs("UnloadTimers", lines, read_lines(os.path.join(work, "UnloadTimers.expected"))) else 0


def main():
    runner, source_dir, out = sys.argv[1:4]
    if shutil.which("haxe") is None:
        print("haxe is not installed")
        return 1
    os.makedirs(out, exist_ok=True)
    status = 0
    for step in (touch_input, unload_timers):
        if step(runner, source_dir, out) != 0:
            status = 1
    return status


if __name__ == "__main__":
    sys.exit(main())
