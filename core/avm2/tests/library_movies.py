#!/usr/bin/env python3
"""Movies assembled from the ABC fixtures in a folder, played by vindle-run
for one frame on the built-in class library: their trace lines against the
expected ones, and the log lines a fixture names appearing exactly once.

    library_movies.py ABCASM RUNNER FIXTURES OUT_DIR

Each FIXTURE.abcasm says with "; swf-version N" lines which SWF versions it
is built as (10 when none); FIXTURE.N.expected holds the trace lines for
version N, and FIXTURE.log, when present, lines that the run's log must
hold exactly once.
"""
import glob
import os
import re
import subprocess
import sys


def main():
    abcasm, runner, fixtures, out = sys.argv[1:5]
    os.makedirs(out, exist_ok=True)
    failures = []
    failed = set()
    ran = 0
    for source in sorted(glob.glob(os.path.join(fixtures, "*.abcasm"))):
        stem = os.path.splitext(os.path.basename(source))[0]
        with open(source, encoding="utf-8") as f:
            versions = [int(v) for v in re.findall(r"^; swf-version (\d+)$", f.read(), re.M)] or [10]
        once = []
        log_path = os.path.join(fixtures, stem + ".log")
        if os.path.exists(log_path):
            with open(log_path, encoding="utf-8") as f:
                once = [line for line in f.read().splitlines() if line]
        for version in versions:
            ran += 1
            case = "%s (SWF %d)" % (stem, version)
            movie = os.path.join(out, "%s-%d.swf" % (stem, version))
            p = subprocess.run([abcasm, source, "--swf", movie, "--swf-version", str(version), "--doabc"],
                               capture_output=True, text=True)
            if p.returncode != 0:
                failures.append("%s: does not assemble:\n%s" % (case, p.stdout + p.stderr))
                failed.add(case)
                continue
            p = subprocess.run([runner, movie, "--frames", "1"], capture_output=True, timeout=120)
            got = p.stdout.decode("utf-8", "replace").splitlines()
            log = p.stderr.decode("utf-8", "replace")
            with open(os.path.join(fixtures, "%s.%d.expected" % (stem, version)), encoding="utf-8") as f:
                want = f.read().splitlines()
            if p.returncode != 0 or got != want:
                failures.append("%s: vindle-run gave status %d and the lines\n  %s\ninstead of\n  %s\nlog:\n%s" %
                                (case, p.returncode, "\n  ".join(got), "\n  ".join(want), log))
                failed.add(case)
            for line in once:
                n = log.count(line)
                if n != 1:
                    failures.append("%s: the log holds %r %d times, not once:\n%s" % (case, line, n, log))
                    failed.add(case)
    for f in failures:
        print(f)
    print("%d passed, %d failed" % (ran - len(failed), len(failed)))
    return 1 if failures or ran == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
