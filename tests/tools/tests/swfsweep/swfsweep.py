#!/usr/bin/env python3
"""swfsweep: builds a Haxe program as AS3 movies of several SWF versions, plays
each in vindle-run and compares its trace lines with the expected lines.

The expected file holds one line per trace, "VERSIONS TEXT": VERSIONS is "*"
for every version, or a comma list of the Haxe -swf-version values the line
belongs to (Haxe's 10 makes SWF 10, 10.2 SWF 11, 10.3 SWF 12, 11 SWF 13). The
"Prog.hx:NN: " prefix of each trace is dropped before comparing.

Usage: swfsweep PROG.hx EXPECTED.txt --runner PATH/vindle-run --swf-version V ...
Exit status: 0 all agree, 1 a difference, 2 a tool failed.
"""
import argparse
import difflib
import os
import re
import shutil
import subprocess
import sys
import tempfile

PREFIX = re.compile(r"^\w+\.hx:\d+: ")


def expected_for(path, version):
    out = []
    with open(path) as f:
        for line in f:
            line = line.rstrip("\n")
            if not line:
                continue
            versions, _, text = line.partition(" ")
            if versions == "*" or version in versions.split(","):
                out.append(text)
    return out


def main():
    p = argparse.ArgumentParser()
    p.add_argument("program")
    p.add_argument("expected")
    p.add_argument("--runner", required=True)
    p.add_argument("--swf-version", action="append", required=True)
    args = p.parse_args()
    main_class = os.path.splitext(os.path.basename(args.program))[0]
    status = 0
    with tempfile.TemporaryDirectory() as work:
        shutil.copy(args.program, work)
        for version in args.swf_version:
            swf = os.path.join(work, "out-%s.swf" % version)
            build = subprocess.run(["haxe", "-cp", work, "-main", main_class, "-swf", swf, "-swf-version", version,
                                    "-D", "native_trace", "-D", "dontWaitStage"], capture_output=True, text=True)
            if build.returncode != 0:
                print("haxe failed for %s:\n%s%s" % (version, build.stdout, build.stderr))
                return 2
            try:
                run = subprocess.run([args.runner, swf, "--frames", "1"], capture_output=True, text=True,
                                     timeout=300)
            except subprocess.TimeoutExpired:
                print("%s: vindle-run timed out" % version)
                return 2
            got = [PREFIX.sub("", l) for l in run.stdout.splitlines() if PREFIX.match(l)]
            want = expected_for(args.expected, version)
            if got != want:
                status = 1
                print("%s at -swf-version %s differs:" % (main_class, version))
                sys.stdout.writelines(difflib.unified_diff([w + "\n" for w in want], [g + "\n" for g in got],
                                                           "expected", "vindle-run"))
                print(run.stderr[-2000:])
            else:
                print("%s at -swf-version %s: agrees" % (main_class, version))
    return status


if __name__ == "__main__":
    sys.exit(main())
