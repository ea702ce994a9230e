#!/usr/bin/env python3
"""A Haxe movie's frame-event listeners run through vindle-run: an ENTER_FRAME
listener on the root clip (registered by the root's constructor, so it first
hears the second frame) and an EXIT_FRAME listener on a plain EventDispatcher,
which every frame's broadcast reaches as well. The root's listener throws in the
third frame it hears: the error is logged with the event's type and the error's
text, and the frame's exitFrame still comes. With and without the optimizer.

    vindle_run_frames_as3.py RUNNER FRAMES.hx OUT_DIR
"""
import os
import shutil
import subprocess
import sys

EXPECTED = [
    "Frames.hx:26: exit 1",
    "Frames.hx:20: enter 1 2",
    "Frames.hx:26: exit 2",
    "Frames.hx:20: enter 2 2",
    "Frames.hx:26: exit 3",
    "Frames.hx:20: enter 3 2",
    "Frames.hx:26: exit 4",
]
LOGGED = 'Error dispatching event "enterFrame": Error: three frames heard'


def main():
    runner, source, out = sys.argv[1:4]
    if shutil.which("haxe") is None:
        print("haxe is not installed")
        return 1
    os.makedirs(out, exist_ok=True)
    shutil.copyfile(source, os.path.join(out, "Frames.hx"))
    movie = os.path.join(out, "frames.swf")
    subprocess.run(["haxe", "-cp", out, "-main", "Frames", "-swf", movie, "-swf-version", "10", "-D",
                    "dontWaitStage", "-D", "native_trace"], check=True)
    status = 0
    for extra in ([], ["--no-avm2-optimizer"]):
        p = subprocess.run([runner, movie, "--frames", "4"] + extra, capture_output=True, timeout=120)
        lines = p.stdout.decode("utf-8", "replace").splitlines()
        err = p.stderr.decode("utf-8", "replace")
        logged = [l for l in err.splitlines() if "Error dispatching event" in l]
        if p.returncode != 0 or lines != EXPECTED or len(logged) != 1 or not logged[0].endswith(LOGGED):
            print("vindle-run %s gave status %d and %r; standard error:\n%s" %
                  (" ".join(extra), p.returncode, lines, err))
            status = 1
    return status


if __name__ == "__main__":
    sys.exit(main())
