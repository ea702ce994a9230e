#!/usr/bin/env python3
"""A Haxe "hello" built as an AS3 movie (haxe -swf, started without waiting for
the stage, haxe.Log.trace calling the AS3 global trace) prints its line through
vindle-run in its first frame, with and without the AVM2 optimizer.

    vindle_run_hello_as3.py RUNNER HELLO.hx OUT_DIR
"""
import os
import shutil
import subprocess
import sys


def main():
    runner, source, out = sys.argv[1:4]
    if shutil.which("haxe") is None:
        print("haxe is not installed")
        return 1
    os.makedirs(out, exist_ok=True)
    shutil.copyfile(source, os.path.join(out, "Hello.hx"))
    movie = os.path.join(out, "hello-as3.swf")
    subprocess.run(["haxe", "-cp", out, "-main", "Hello", "-swf", movie, "-swf-version", "10", "-D",
                    "dontWaitStage", "-D", "native_trace"], check=True)
    status = 0
    for extra in ([], ["--no-avm2-optimizer"]):
        p = subprocess.run([runner, movie, "--frames", "1"] + extra, capture_output=True, timeout=120)
        lines = p.stdout.decode("utf-8", "replace").splitlines()
        if p.returncode != 0 or lines != ["Hello.hx:4: hello"]:
            print("vindle-run %s gave status %d and %r; standard error:\n%s" %
                  (" ".join(extra), p.returncode, lines, p.stderr.decode("utf-8", "replace")))
            status = 1
    return status


if __name__ == "__main__":
    sys.exit(main())
