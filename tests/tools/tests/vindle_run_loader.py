#!/usr/bin/env python3
"""A Haxe movie loads movies and images into an AS3 Loader from a loopback HTTP
server and from bytes (vindle-run --net): the LoaderInfo events in order, the
getters before and after the content arrived, the requests as the server saw
them, load errors as events, unload, unloadAndStop (nested Loaders, frame
listeners, and a looping sound of the content that must fall silent) and close.

    vindle_run_loader.py RUNNER SOURCE_DIR OUT_DIR

The child movie is a Haxe movie too; the images are made by ImageMagick. The
trace is compared with the expected lines kept beside the sources.
"""
import http.server
import math
import os
import shutil
import subprocess
import sys
import struct
import threading
import wave

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from swf_writer import movie as swf_movie, tag  # noqa: E402

REQUESTS = []


class Handler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def record(self, body):
        ours = " ".join("%s=%s" % (k, v) for k, v in self.headers.items() if k.startswith("X-"))
        REQUESTS.append("%s %s [%s] type=%s body=%s" % (
            self.command, self.path, ours, self.headers.get("Content-Type") if body else None,
            body.hex() if body else None))

    def serve_child(self):
        data = open(os.path.join(self.directory, "child.swf"), "rb").read()
        self.send_response(200)
        self.send_header("Content-Type", "application/x-shockwave-flash")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        if self.path.startswith("/echo/"):
            self.record(b"")
            return self.serve_child()
        super().do_GET()

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        self.record(self.rfile.read(length))
        self.serve_child()


def sound_movie():
    """An ActionScript 2 movie whose one frame starts a one-second 440 Hz tone
    (16-bit mono PCM at 44.1 kHz) looped 100 times."""
    samples = b"".join(struct.pack("<h", int(8000 * math.sin(2 * math.pi * 440 * i / 44100)))
                       for i in range(44100))
    define = struct.pack("<HBI", 1, (3 << 4) | (3 << 2) | (1 << 1), 44100) + samples
    start = struct.pack("<HBH", 1, 0x04, 100)
    body = tag(69, struct.pack("<I", 0)) + tag(14, define, True) + tag(15, start) + tag(1) + tag(0)
    return swf_movie(8, body, 100 * 20, 100 * 20, rate=30)


def check_sound(runner, source_dir, out, haxe):
    """The tone plays once the movie is in and is silent from two frames after
    unloadAndStop (--audio gives 44100 / 30 sample frames per movie frame)."""
    with open(os.path.join(out, "sound.swf"), "wb") as f:
        f.write(sound_movie())
    shutil.copyfile(os.path.join(source_dir, "SoundTest.hx"), os.path.join(out, "SoundTest.hx"))
    movie = os.path.join(out, "sound-test.swf")
    subprocess.run(haxe + ["-swf-version", "11", "-main", "SoundTest", "-swf", movie], check=True)
    wav_path = os.path.join(out, "sound.wav")
    trace = os.path.join(out, "sound.txt")
    p = subprocess.run([os.path.abspath(runner), movie, "--frames", "40", "--audio", wav_path, "--trace", trace],
                       capture_output=True, timeout=240, cwd=out)
    lines = open(trace).read().splitlines() if os.path.exists(trace) else []
    if p.returncode != 0 or lines != ["complete", "unloadAndStop"]:
        print("sound movie: status %d, trace %r\n%s" % (p.returncode, lines, p.stderr.decode("utf-8", "replace")))
        return 1
    with wave.open(wav_path) as w:
        data = w.readframes(w.getnframes())
        channels = w.getnchannels()
    values = struct.unpack("<%dh" % (len(data) // 2), data)
    per_frame = 44100 * channels // 30
    peaks = [max((abs(v) for v in values[i:i + per_frame]), default=0) for i in range(0, len(values), per_frame)]
    # Movie frame 20 (counted from 1) unloads.
    before, after = peaks[10:19], peaks[22:]
    if min(before) < 1000 or max(after) != 0:
        print("sound: peaks per frame %r" % peaks)
        return 1
    return 0


def main():
    runner, source_dir, out = sys.argv[1:4]
    for tool in ("haxe", "convert"):
        if shutil.which(tool) is None:
            print("%s is not installed" % tool)
            return 1
    os.makedirs(out, exist_ok=True)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0),
                                             lambda *a: Handler(*a, directory=out))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    base = "http://127.0.0.1:%d/" % server.server_address[1]

    for name in ("Child.hx", "expected.txt"):
        shutil.copyfile(os.path.join(source_dir, name), os.path.join(out, name))
    text = open(os.path.join(source_dir, "LoaderTest.hx")).read().replace('"BASE"', '"%s"' % base).replace('"OUT"', '"file://%s/"' % out)
    open(os.path.join(out, "LoaderTest.hx"), "w").write(text)
    for spec, name in (("xc:red png:img.png", "img.png"), ("xc:blue jpeg:img.jpg", "img.jpg"),
                       ("xc:green gif:img.gif", "img.gif")):
        size = {"img.png": "7x5", "img.jpg": "9x4", "img.gif": "3x6"}[name]
        fill, target = spec.split(" ")
        subprocess.run(["convert", "-size", size, fill, target], cwd=out, check=True)
    haxe = ["haxe", "-cp", out, "-D", "native_trace", "-D", "dontWaitStage"]
    subprocess.run(haxe + ["-swf-version", "10", "-main", "Child", "-swf", os.path.join(out, "child.swf")],
                   check=True)
    movie = os.path.join(out, "loader.swf")
    # An ActionScript 2 movie (version 8, 160 x 120 at 12.5 frames a second)
    # whose first frame traces a line.
    text = b"avm1 running\x00"
    actions = b"\x96" + struct.pack("<H", len(text) + 1) + b"\x00" + text + b"\x26\x00"
    body = tag(69, struct.pack("<I", 0)) + tag(12, actions) + tag(1) + tag(0)
    with open(os.path.join(out, "avm1.swf"), "wb") as f:
        f.write(swf_movie(8, body, 160 * 20, 120 * 20, rate=12.5))
    with open(os.path.join(out, "Blobs.hx"), "w") as f:
        f.write("class Blobs {\n")
        for field, name in (("png", "img.png"), ("jpeg", "img.jpg"), ("gif", "img.gif"), ("child", "child.swf")):
            f.write('    public static var %s = "%s";\n' % (field, open(os.path.join(out, name), "rb").read().hex()))
        f.write("}\n")
    subprocess.run(haxe + ["-swf-version", "11", "-main", "LoaderTest", "-swf", movie], check=True)

    status = check_sound(runner, source_dir, out, haxe)

    trace = os.path.join(out, "out.txt")
    # About twenty loads one after the other: with the network, frames keep the
    # movie's pace, so give them ten seconds of frames (the trace ends with "done").
    p = subprocess.run([runner, "--net", movie, "--frames", "300", "--trace", trace], capture_output=True,
                       timeout=240)
    requests = list(REQUESTS)
    # The short form: thirty frames (a second) give the first load's events in order.
    short = os.path.join(out, "out-30.txt")
    q = subprocess.run([runner, "--net", movie, "--frames", "30", "--trace", short], capture_output=True,
                       timeout=240)
    server.shutdown()
    got = open(trace, encoding="utf-8", errors="replace").read().splitlines() if os.path.exists(trace) else []
    got += ["request " + r for r in requests]
    expected = open(os.path.join(source_dir, "expected.txt")).read().splitlines()
    first = expected[:expected.index("-- POST with headers")]
    got_short = open(short, encoding="utf-8", errors="replace").read().splitlines() if os.path.exists(short) else []
    if q.returncode != 0 or got_short[:len(first)] != first:
        print("vindle-run --frames 30 gave status %d and:\n%s" % (q.returncode, "\n".join(got_short)))
        status = 1
    if p.returncode != 0 or got != expected or status != 0:
        print("vindle-run gave status %d; standard error:\n%s" % (p.returncode, p.stderr.decode("utf-8", "replace")))
        print("got:\n" + "\n".join(got))
        import difflib
        print("\n".join(difflib.unified_diff(expected, got, "expected", "got", lineterm="")))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
