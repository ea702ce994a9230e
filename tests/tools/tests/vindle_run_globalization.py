#!/usr/bin/env python3
"""flash.globalization in vindle-run against node's Intl.

Globalization.hx and Sort.hx are compiled twice: to an AS3 movie whose
collators and formatters run in vindle-run, and to JavaScript whose same
requests go to node's Intl.Collator, NumberFormat and DateTimeFormat. The
lines must agree, with TZ fixed. Node carries a newer ICU than the host's, so
the few cases whose data changed between the two are named below and left
out. Errors.hx (argument errors and what only the ActionScript classes do)
is compared with Errors.expected.

    vindle_run_globalization.py RUNNER SOURCE_DIR OUT_DIR
"""
import os
import shutil
import subprocess
import sys

from as3_movie_util import differs

SKIP = 77

# Lines whose data differs between the host's ICU and node's: the narrow
# month names of Japanese gained their 月.
CLDR_CHANGES = ("months ja-JP shortAbbreviation:",)

ENV = dict(os.environ, TZ="Europe/Berlin", LC_ALL="C")


def normalize(line):
    # The space before AM and PM is a narrow no-break space in one CLDR
    # version and a plain space in another.
    if line.startswith("date "):
        return line.replace("\u202f", " ")
    return line


def compile_program(source_dir, out, name):
    shutil.copyfile(os.path.join(source_dir, name + ".hx"), os.path.join(out, name + ".hx"))
    movie = os.path.join(out, name.lower() + ".swf")
    script = os.path.join(out, name.lower() + ".js")
    common = ["haxe", "-cp", out, "-main", name]
    subprocess.run(common + ["-swf", movie, "-swf-version", "11", "-D", "native_trace", "-D", "dontWaitStage"],
                   check=True)
    subprocess.run(common + ["-js", script], check=True)
    return movie, script


def run_movie(runner, movie):
    p = subprocess.run([runner, movie, "--frames", "2"], capture_output=True, text=True, env=ENV, timeout=240)
    if p.returncode != 0:
        print(p.stderr)
        raise SystemExit("%s failed with %d" % (movie, p.returncode))
    return p.stdout.splitlines()


def run_node(script):
    p = subprocess.run(["node", script], capture_output=True, text=True, env=ENV, check=True, timeout=120)
    return p.stdout.splitlines()


def main():
    runner, source_dir, out = sys.argv[1:4]
    for tool in ("haxe", "node"):
        if shutil.which(tool) is None:
            print("%s is not installed" % tool)
            return SKIP
    os.makedirs(out, exist_ok=True)
    status = 0
    for name in ("Globalization", "Sort"):
        movie, script = compile_program(source_dir, out, name)
        got = [normalize(l) for l in run_movie(runner, movie) if not l.startswith(CLDR_CHANGES)]
        expected = [normalize(l) for l in run_node(script) if not l.startswith(CLDR_CHANGES)]
        if not expected:
            print("node printed nothing for " + name)
            status = 1
        if differs(name, got, expected):
            status = 1
    shutil.copyfile(os.path.join(source_dir, "Errors.hx"), os.path.join(out, "Errors.hx"))
    movie = os.path.join(out, "Errors.swf")
    subprocess.run(["haxe", "-cp", out, "-main", "Errors", "-swf", movie, "-swf-version", "11", "-D", "native_trace",
                    "-D", "dontWaitStage"], check=True)
    with open(os.path.join(source_dir, "Errors.expected"), encoding="utf-8") as f:
        expected = f.read().splitlines()
    if differs("Errors", run_movie(runner, movie), expected):
        status = 1
    if status == 0:
        print("globalization: all lines agree")
    return status


if __name__ == "__main__":
    sys.exit(main())
