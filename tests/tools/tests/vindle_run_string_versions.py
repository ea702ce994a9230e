#!/usr/bin/env python3
"""String behaviour that follows the SWF version of the calling movie: one
Haxe program built for SWF 9, 10, 11 and 13 and played by vindle-run. Up to
version 10, localeCompare without a string (undefined or null) gives 1 for the
empty string and 0 for any other, without converting; later versions compare
with the text "undefined" or "null" by code units (node's localeCompare is no
oracle here: it consults locale data).

    vindle_run_string_versions.py RUNNER OUT_DIR
"""
import os
import shutil
import subprocess
import sys

PROGRAM = """class Versions {
    static function main() {
        var empty:Dynamic = "";
        var x:Dynamic = "x";
        var nothing:Dynamic = null;
        trace(empty.localeCompare() + " " + x.localeCompare() + " " + x.localeCompare(nothing)
              + " " + empty.localeCompare(nothing) + " " + x.localeCompare("x") + " " + x.localeCompare("xa"));
    }
}
"""

# Per version: "".localeCompare(), "x".localeCompare(), "x".localeCompare(null),
# "".localeCompare(null), "x".localeCompare("x"), "x".localeCompare("xa").
EXPECTED = {
    9: "1 0 0 1 0 -1",
    10: "1 0 0 1 0 -1",
    11: "-1 3 10 -1 0 -1",
    13: "-1 3 10 -1 0 -1",
}


def main():
    runner, out = sys.argv[1:3]
    if shutil.which("haxe") is None:
        print("haxe is not installed")
        return 1
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "Versions.hx"), "w") as f:
        f.write(PROGRAM)
    status = 0
    for version, want in EXPECTED.items():
        movie = os.path.join(out, "versions-%d.swf" % version)
        subprocess.run(["haxe", "-cp", out, "-main", "Versions", "-swf", movie, "-swf-version", str(version),
                        "-D", "dontWaitStage", "-D", "native_trace"], check=True)
        p = subprocess.run([runner, movie, "--frames", "1"], capture_output=True, timeout=120)
        lines = p.stdout.decode("utf-8", "replace").splitlines()
        if p.returncode != 0 or lines != ["Versions.hx:6: " + want]:
            print("SWF %d: vindle-run gave status %d and %r, want %r; standard error:\n%s" %
                  (version, p.returncode, lines, want, p.stderr.decode("utf-8", "replace")))
            status = 1
    return status


if __name__ == "__main__":
    sys.exit(main())
