#!/usr/bin/env python3
"""AS3 event classes driven by Haxe movies, run through vindle-run.

    vindle_run_events_as3.py texts RUNNER SOURCE_DIR OUT_DIR
        EventTexts.hx: every event class's string form and clone, stage
        coordinates through a target's matrix; its lines must equal
        EventTexts.expected.
    vindle_run_events_as3.py propagation RUNNER SOURCE_DIR OUT_DIR
        propagation.py's case table as a Haxe movie and as a node program on
        jsdom: the two traces must be equal. jsdom comes from node's own
        path, else it is installed from the npm registry into OUT_DIR; without
        it the test is skipped (exit 77) and says why.

Trace lines lose Haxe's "File.hx:NN: " prefix before they are compared.
"""
import difflib
import os
import re
import shutil
import subprocess
import sys

SKIP = 77
PREFIX = re.compile(r"^[A-Za-z0-9_]+\.hx:\d+: ")


def lines_of(path):
    with open(path, encoding="utf-8") as f:
        return [PREFIX.sub("", line) for line in f.read().splitlines()]


def movie_lines(runner, out, source, name):
    if source:
        shutil.copyfile(os.path.join(source, name + ".hx"), os.path.join(out, name + ".hx"))
    movie = os.path.join(out, name.lower() + ".swf")
    subprocess.run(["haxe", "-cp", out, "-main", name, "-swf", movie, "-swf-version", "11.8", "-D", "native_trace",
                    "-D", "dontWaitStage"], check=True)
    trace = os.path.join(out, name.lower() + ".txt")
    run = subprocess.run([runner, movie, "--frames", "1", "--trace", trace], capture_output=True, text=True,
                         timeout=240)
    if run.returncode != 0:
        sys.stderr.write(run.stdout + run.stderr)
        raise SystemExit("vindle-run failed on %s (exit %d)" % (name, run.returncode))
    return lines_of(trace)


def compare(got, want, got_name, want_name):
    if got == want:
        return True
    sys.stdout.writelines(line + "\n" for line in difflib.unified_diff(want, got, want_name, got_name, lineterm=""))
    return False


def jsdom_path(out):
    """A NODE_PATH under which require("jsdom") works, or None with the reason printed."""
    probe = ["node", "-e", "require('jsdom')"]
    if subprocess.run(probe, capture_output=True).returncode == 0:
        return ""
    local = os.path.join(out, "node_modules")
    env = dict(os.environ, NODE_PATH=local)
    if subprocess.run(probe, capture_output=True, env=env).returncode == 0:
        return local
    try:
        r = subprocess.run(["npm", "install", "--no-audit", "--no-fund", "--prefix", out, "jsdom"],
                           capture_output=True, text=True, timeout=280)
    except (OSError, subprocess.TimeoutExpired) as e:
        print("SKIP: jsdom is not installed and npm could not install it: %s" % e)
        return None
    if r.returncode != 0 or subprocess.run(probe, capture_output=True, env=env).returncode != 0:
        print("SKIP: jsdom is not installed and npm could not install it:\n" + r.stdout + r.stderr)
        return None
    return local


def main():
    mode, runner, source, out = sys.argv[1:5]
    os.makedirs(out, exist_ok=True)
    if mode == "texts":
        got = movie_lines(runner, out, source, "EventTexts")
        return 0 if compare(got, lines_of(os.path.join(source, "EventTexts.expected")), "vindle-run",
                            "EventTexts.expected") else 1
    if mode == "propagation":
        sys.path.insert(0, source)
        import propagation  # noqa: E402
        propagation.write(out)
        node_path = jsdom_path(out)
        if node_path is None:
            return SKIP
        env = dict(os.environ)
        if node_path:
            env["NODE_PATH"] = node_path
        node = subprocess.run(["node", os.path.join(out, "propagation.js")], capture_output=True, text=True,
                              env=env, timeout=120, check=True)
        got = movie_lines(runner, out, None, "Propagation")
        want = node.stdout.splitlines()
        if len(want) < len(propagation.CASES) * 2:
            raise SystemExit("the node program traced too little:\n" + node.stdout + node.stderr)
        return 0 if compare(got, want, "vindle-run", "node+jsdom") else 1
    raise SystemExit("unknown mode " + mode)


if __name__ == "__main__":
    sys.exit(main())
