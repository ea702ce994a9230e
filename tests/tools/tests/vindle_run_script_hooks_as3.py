#!/usr/bin/env python3
"""Haxe programs whose lines come from script methods the AVM2 engine calls on
its own: valueOf and toString when an object must become a primitive, a
Proxy subclass's flash_proxy overrides, and a movie's overrides of class-library
methods (void ones among them). Each is built as an AS3 movie and run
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
import subprocess
import sys

# Programs and the SWF versions they run under. Haxe 4.2's exception wrapper
# needs a stack trace, which a movie below version 18 does not give.
PROGRAMS = [("ToPrimitive", ["43"]), ("ProxyHooks", ["43"]), ("LibraryOverrides", ["10", "43"])]

MARK = re.compile(r"^[^:]+:\d+: (as3|es3) ")


def run(cmd, cwd=None):
    p = subprocess.run(cmd, cwd=cwd, capture_output=True, timeout=300)
    return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")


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
    for name, versions in PROGRAMS:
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
