#!/usr/bin/env python3
"""AS3 dates in vindle-run: Haxe programs built as AS3 movies, run under fixed
zones.

DateZones prints, for instants from 1900 to 2100, the offset
getTimezoneOffset gives and the local hour and minute; the expected values
come from python's zoneinfo (the same tzdata the C library reads) with the
one-hour rule applied: an offset in force that is neither the current
standard offset (the smaller of those at 00:00 UTC on 1 January and 1 July of
this year) nor exactly one hour more reads as the standard offset.

node and SpiderMonkey (js102), where installed, give the offsets in force
without the rule: under each zone they must agree with our offset (and so
with each other) wherever the rule changes nothing, and differ from it
wherever it does (there they differ among themselves too: node cuts an old
local mean time's seconds, js102 keeps them).

DateSemantics (under Europe/Berlin) prints what only AS3's Date does; its
lines must equal DateSemantics.expected.

    vindle_run_dates.py RUNNER DATES_DIR OUT_DIR
"""
import datetime
import os
import shutil
import subprocess
import sys
import zoneinfo

ZONES = ["UTC", "Asia/Kolkata", "America/Los_Angeles", "Europe/Berlin", "Australia/Lord_Howe",
         "America/Caracas"]


def build(src_dir, out, main):
    shutil.copyfile(os.path.join(src_dir, main + ".hx"), os.path.join(out, main + ".hx"))
    movie = os.path.join(out, main + ".swf")
    subprocess.run(["haxe", "-cp", out, "-main", main, "-swf", movie, "-swf-version", "10", "-D",
                    "dontWaitStage", "-D", "native_trace"], check=True)
    return movie


def play(runner, movie, tz):
    env = dict(os.environ, TZ=tz)
    p = subprocess.run([runner, movie, "--frames", "1"], capture_output=True, timeout=300, env=env)
    if p.returncode != 0:
        print("vindle-run failed (%d): %s" % (p.returncode, p.stderr.decode("utf-8", "replace")))
        return None
    return [line.split(": ", 1)[1] for line in p.stdout.decode("utf-8", "replace").splitlines()]


def offset_at(zone, ms):
    t = datetime.datetime(1970, 1, 1, tzinfo=datetime.timezone.utc) + datetime.timedelta(milliseconds=ms)
    return int(t.astimezone(zone).utcoffset().total_seconds())


JS_OFFSETS = """
var t = -2208988800000, out = [];
for (var i = 0; i < 6000; i++) { out.push(String(new Date(t).getTimezoneOffset())); t += 1052327000; }
%s(out.join("\\n"));
"""


def js_offsets(shell, out, tz):
    """The offsets (minutes west) a JavaScript shell gives for the instants."""
    if shutil.which(shell) is None:
        return None
    path = os.path.join(out, "offsets-%s.js" % shell)
    with open(path, "w") as f:
        f.write(JS_OFFSETS % ("console.log" if shell == "node" else "print"))
    p = subprocess.run([shell, path], capture_output=True, timeout=120, env=dict(os.environ, TZ=tz))
    if p.returncode != 0:
        print("%s failed: %s" % (shell, p.stderr.decode("utf-8", "replace")))
        return []
    return p.stdout.decode().split()


def check_js(out, tz, ours):
    """The JavaScript shells against each other and against our offsets."""
    zone = zoneinfo.ZoneInfo(tz)
    shells = {s: js_offsets(s, out, tz) for s in ("node", "js102")}
    shells = {s: v for s, v in shells.items() if v is not None}
    status = 0
    for shell, offsets in shells.items():
        if len(offsets) != len(ours):
            print("%s %s: %d offsets for %d instants" % (tz, shell, len(offsets), len(ours)))
            return 1
    for shell, offsets in shells.items():
        t = -2208988800000
        changed = 0
        for theirs, line in zip(offsets, ours):
            raw = "%g" % (-offset_at(zone, t) / 60)
            mine = line.split()[1]
            # The rule changes nothing: the same offset; else a different one.
            if (raw == mine) != (theirs == mine):
                print("%s %s at %d: raw %s, theirs %s, ours %s" % (tz, shell, t, raw, theirs, mine))
                status = 1
                break
            changed += raw != mine
            t += 1052327000
        print("%s %s: agrees where the rule changes nothing, differs at the %d instants where it does" %
              (tz, shell, changed))
    return status


def expected_zones(tz):
    zone = zoneinfo.ZoneInfo(tz)
    year = datetime.datetime.now(datetime.timezone.utc).astimezone(zone).year
    epoch = datetime.datetime(1970, 1, 1, tzinfo=datetime.timezone.utc)
    standard = min(offset_at(zone, (datetime.datetime(year, m, 1, tzinfo=datetime.timezone.utc) - epoch)
                             // datetime.timedelta(milliseconds=1)) for m in (1, 7))
    lines = []
    t = -2208988800000
    for _ in range(6000):
        actual = offset_at(zone, t)
        offset = actual if actual - standard == 3600 else standard
        local = (t // 1000 + offset) % 86400
        minutes = -offset / 60
        shown = ("%d" % minutes) if minutes == int(minutes) else repr(minutes)
        lines.append("%d %s %d %d" % (t, shown, local // 3600, local // 60 % 60))
        t += 1052327000
    return lines


def main():
    runner, src_dir, out = sys.argv[1:4]
    if shutil.which("haxe") is None:
        print("haxe is not installed")
        return 1
    os.makedirs(out, exist_ok=True)
    status = 0
    zones_movie = build(src_dir, out, "DateZones")
    for tz in ZONES:
        got = play(runner, zones_movie, tz)
        want = expected_zones(tz)
        if got != want:
            status = 1
            bad = [(w, g) for w, g in zip(want, got or [])if w != g]
            print("%s: %d of %d lines differ (%d printed); first: %r" %
                  (tz, len(bad) + abs(len(want) - len(got or [])), len(want), len(got or []), bad[:3]))
        else:
            print("%s: %d instants agree" % (tz, len(want)))
            status |= check_js(out, tz, got)
    semantics = build(src_dir, out, "DateSemantics")
    got = play(runner, semantics, "Europe/Berlin")
    with open(os.path.join(src_dir, "DateSemantics.expected")) as f:
        want = [line.split(": ", 1)[1] for line in f.read().splitlines()]
    if got != want:
        status = 1
        for i, (w, g) in enumerate(zip(want, got or [])):
            if w != g:
                print("DateSemantics line %d: want %r, got %r" % (i + 1, w, g))
        if len(want) != len(got or []):
            print("DateSemantics: %d lines wanted, %d printed" % (len(want), len(got or [])))
    return status


if __name__ == "__main__":
    sys.exit(main())
