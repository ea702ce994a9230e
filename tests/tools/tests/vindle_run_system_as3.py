#!/usr/bin/env python3
"""flash.system and ExternalInterface driven by Haxe movies through vindle-run,
each compared line by line with its .expected file.

SystemClasses: the capability values, the sandbox of a local movie, the
movie's application domain (its definitions, Vector names, a second domain
under it) and its domain memory read and written by the memory instructions,
System's refusals (exit's 2017, the clipboard outside input), the one worker
and its companions, the classes new refuses (2012) and ExternalInterface
without a host.

Clipboard: System.setClipboard from a click handler is taken, from a timer it
is refused with 2176; the run's input file clicks once.

    vindle_run_system_as3.py RUNNER SOURCE_DIR OUT_DIR
"""
import os
import shutil
import subprocess
import sys

from as3_movie_util import read_lines, differs

# name, SWF version, frames, input file (or None)
PROGRAMS = [
    ("SystemClasses", 17, 2, None),
    ("Clipboard", 17, 12, "Clipboard.input"),
]


def main():
    runner, source_dir, out = sys.argv[1:4]
    if shutil.which("haxe") is None:
        print("haxe is not installed")
        return 1
    os.makedirs(out, exist_ok=True)
    for entry in os.listdir(source_dir):
        src = os.path.join(source_dir, entry)
        dst = os.path.join(out, entry)
        if os.path.isdir(src):
            shutil.copytree(src, dst, dirs_exist_ok=True)
        else:
            shutil.copyfile(src, dst)
    status = 0
    for name, version, frames, events in PROGRAMS:
        movie = os.path.join(out, "%s.swf" % name.lower())
        subprocess.run(["haxe", "-cp", out, "-main", name, "-swf", movie, "-swf-version", str(version),
                        "-swf-header", "100:100:30:FFFFFF", "-D", "native_trace", "-D", "dontWaitStage"],
                       check=True)
        trace = os.path.join(out, name + ".trace.txt")
        extra = ["--input", os.path.join(source_dir, events)] if events else []
        for optimizer in ([], ["--no-avm2-optimizer"]):
            p = subprocess.run([runner, movie, "--frames", str(frames), "--trace", trace] + extra + optimizer,
                               capture_output=True, timeout=300)
            what = "%s %s" % (name, " ".join(optimizer))
            if p.returncode != 0:
                print("vindle-run %s: status %d\n%s" % (what, p.returncode, p.stderr.decode("utf-8", "replace")))
                status = 1
                continue
            if differs(what, read_lines(trace), read_lines(os.path.join(source_dir, name + ".expected"))):
                status = 1
    print("system_as3: %s" % ("ok" if status == 0 else "FAILED"))
    return status


if __name__ == "__main__":
    sys.exit(main())
