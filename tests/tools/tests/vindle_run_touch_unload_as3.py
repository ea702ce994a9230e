#!/usr/bin/env python3
"""Haxe movies run by vindle-run and compared line by line with their
.expected files.

TouchInput (touch_as3/): touches and a game controller from TouchInput.input
(vindle-run --input) reach the movie's TouchEvent, MouseEvent, GameInput and
GameInputControl listeners.

UnloadTimers (unload_as3/): a movie embeds UnloadChild (compiled first, taken
in with @:file) and loads it from bytes; Loader.unloadAndStop must silence the
child's Timer, interval, timeout and stage listeners, while the parent's own
timer and listener go on.

UnloadSounds (unload_as3/): a movie plays a looping 440 Hz tone and loads
SoundChild from bytes, whose code plays a looping 1250 Hz tone; after
Loader.unloadAndStop the recorded audio (vindle-run --audio) holds the
parent's tone only. Each tone's strength per movie frame is measured with a
Goertzel filter.

CallerMovies (caller_movie_as3/): a SWF 10 movie loads CallerChild (SWF 9)
from bytes; the two movies' code calls each other's methods, nested and
through one call site, and each side asks a native for the running movie's
SWF version (a Video 4000 wide fails before SWF 10) before and after its
nested call. Run with the optimizer and without.

    vindle_run_touch_unload_as3.py RUNNER SOURCE_DIR OUT_DIR
(SOURCE_DIR holds touch_as3/, unload_as3/ and caller_movie_as3/.)
"""
import math
import os
import shutil
import struct
import subprocess
import sys
import wave

from as3_movie_util import read_lines, differs


def haxe(out, main, movie, header, version="11"):
    subprocess.run(["haxe", "-cp", out, "-main", main, "-swf", movie, "-swf-version", version, "-swf-header", header,
                    "-D", "native_trace", "-D", "dontWaitStage"], check=True, cwd=out)


def run(runner, movie, args, cwd):
    p = subprocess.run([runner, movie] + args, cwd=cwd, capture_output=True, timeout=300)
    if p.returncode != 0:
        print("vindle-run %s: status %d\n%s" % (movie, p.returncode, p.stderr.decode("utf-8", "replace")))
        return None
    return p.stdout.decode("utf-8", "replace").splitlines()


def prepare(source, out):
    shutil.rmtree(out, ignore_errors=True)
    shutil.copytree(source, out)


def touch_input(runner, source_dir, out):
    work = os.path.join(out, "touch")
    prepare(os.path.join(source_dir, "touch_as3"), work)
    haxe(work, "TouchInput", "touch.swf", "300:300:10:FFFFFF", "11.8")
    lines = run(runner, "touch.swf", ["--frames", "14", "--input", "TouchInput.input"], work)
    if lines is None:
        return 1
    return 1 if differs("TouchInput", lines, read_lines(os.path.join(work, "TouchInput.expected"))) else 0


def unload_timers(runner, source_dir, out):
    work = os.path.join(out, "unload")
    prepare(os.path.join(source_dir, "unload_as3"), work)
    haxe(work, "UnloadChild", "unloadchild.swf", "100:100:10:FFFFFF")
    haxe(work, "UnloadTimers", "unload.swf", "100:100:10:FFFFFF")
    lines = run(runner, "unload.swf", ["--frames", "12"], work)
    if lines is None:
        return 1
    return 1 if differs("UnloadTimers", lines, read_lines(os.path.join(work, "UnloadTimers.expected"))) else 0


def caller_movies(runner, source_dir, out):
    work = os.path.join(out, "caller")
    prepare(os.path.join(source_dir, "caller_movie_as3"), work)
    haxe(work, "CallerChild", "callerchild.swf", "100:100:10:FFFFFF", "9")
    haxe(work, "CallerMovies", "callermovies.swf", "100:100:10:FFFFFF", "10")
    expected = read_lines(os.path.join(work, "CallerMovies.expected"))
    status = 0
    for args in ([], ["--no-avm2-optimizer"]):
        lines = run(runner, "callermovies.swf", ["--frames", "5"] + args, work)
        if lines is None or differs(" ".join(["CallerMovies"] + args), lines, expected):
            status = 1
    return status


RATE = 44100
FPS = 30
PARENT_HZ, CHILD_HZ = 440, 1250


def write_tone(path, hz):
    """One second of a 16-bit mono sine at `hz` (a whole number of periods, so the loop is seamless)."""
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(b"".join(struct.pack("<h", int(8000 * math.sin(2 * math.pi * hz * i / RATE)))
                               for i in range(RATE)))


def strength(samples, hz):
    """The Goertzel amplitude of `hz` in `samples`, about the sine's peak for a pure tone."""
    k = 2 * math.cos(2 * math.pi * hz / RATE)
    s1 = s2 = 0.0
    for x in samples:
        s1, s2 = x + k * s1 - s2, s1
    power = s1 * s1 + s2 * s2 - k * s1 * s2
    return 2 * math.sqrt(max(power, 0.0)) / len(samples)


def unload_sounds(runner, source_dir, out):
    work = os.path.join(out, "sounds")
    prepare(os.path.join(source_dir, "unload_as3"), work)
    write_tone(os.path.join(work, "parent.wav"), PARENT_HZ)
    write_tone(os.path.join(work, "child.wav"), CHILD_HZ)
    header = "100:100:%d:FFFFFF" % FPS
    haxe(work, "SoundChild", "soundchild.swf", header)
    haxe(work, "UnloadSounds", "sounds.swf", header)
    lines = run(runner, "sounds.swf", ["--frames", "30", "--audio", "sounds.wav"], work)
    if lines is None:
        return 1
    status = 1 if differs("UnloadSounds", lines, read_lines(os.path.join(work, "UnloadSounds.expected"))) else 0
    with wave.open(os.path.join(work, "sounds.wav")) as w:
        channels = w.getnchannels()
        data = w.readframes(w.getnframes())
    values = struct.unpack("<%dh" % (len(data) // 2), data)
    mono = values[::channels]  # the left channel
    per_frame = RATE // FPS
    frames = [mono[i:i + per_frame] for i in range(0, len(mono) - per_frame + 1, per_frame)]
    parent = [strength(f, PARENT_HZ) for f in frames]
    child = [strength(f, CHILD_HZ) for f in frames]
    # Movie frame 12 (counted from 1) unloads; frames 4 to 10 hear both
    # tones, frames 15 to 29 the parent's only.
    before, after = range(3, 10), range(14, min(29, len(frames)))
    if len(frames) < 25 or any(parent[i] < 1000 or child[i] < 1000 for i in before) or \
            any(parent[i] < 1000 or child[i] > 50 for i in after):
        print("UnloadSounds: %d Hz per frame %r" % (PARENT_HZ, [round(v) for v in parent]))
        print("UnloadSounds: %d Hz per frame %r" % (CHILD_HZ, [round(v) for v in child]))
        status = 1
    return status


def main():
    runner, source_dir, out = sys.argv[1:4]
    if shutil.which("haxe") is None:
        print("haxe is not installed")
        return 1
    os.makedirs(out, exist_ok=True)
    status = 0
    for step in (touch_input, unload_timers, unload_sounds, caller_movies):
        if step(runner, source_dir, out) != 0:
            status = 1
    return status


if __name__ == "__main__":
    sys.exit(main())
