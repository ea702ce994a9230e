#!/usr/bin/env python3
"""An AS3 movie (Haxe) plays an ffmpeg-made FLV over HTTP from a loopback
server through NetConnection, NetStream and Video (vindle-run --net): its
traces must equal NetStreams.expected and every video frame shown must be
ffmpeg's decode of the same FLV frame (PSNR >= 40 dB), as for the AVM1 twin.
LocalConnections.hx then runs from a file: its traces must equal
LocalConnections.expected.

    vindle_run_netstream_as3.py RUNNER SOURCE_DIR OUT_DIR
"""
import http.server
import os
import shutil
import subprocess
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vindle_run_netstream as avm1_twin  # noqa: E402


def main():
    runner, source_dir, out = sys.argv[1:4]
    if shutil.which("haxe") is None or shutil.which("ffmpeg") is None:
        print("haxe or ffmpeg is not installed")
        return 1
    shutil.rmtree(out, ignore_errors=True)
    www = os.path.join(out, "www")
    os.makedirs(www)
    W, H, FPS, SECONDS = avm1_twin.W, avm1_twin.H, avm1_twin.FPS, avm1_twin.SECONDS
    flv = os.path.join(www, "clip.flv")
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                    "testsrc=size=%dx%d:rate=%d:duration=%d" % (W, H, FPS, SECONDS), "-c:v", "flv1", "-q:v", "2",
                    "-g", "10", "-f", "flv", flv], check=True)
    shutil.copyfile(os.path.join(source_dir, "NetStreams.hx"), os.path.join(out, "NetStreams.hx"))
    subprocess.run(["haxe", "-cp", out, "-main", "NetStreams", "-swf", os.path.join(www, "movie.swf"),
                    "-swf-version", "11", "-swf-header", "%d:%d:%d:000000" % (W, H, FPS), "-D", "native_trace",
                    "-D", "dontWaitStage"], check=True)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), lambda *a: avm1_twin.Handler(*a, directory=www))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        reference = avm1_twin.rgb_frames(flv)
        url = "http://127.0.0.1:%d/movie.swf" % server.server_port
        pngs, lines = avm1_twin.run_movie(runner, out, url, "as3")
    finally:
        server.shutdown()
    with open(os.path.join(source_dir, "NetStreams.expected"), encoding="utf-8") as f:
        expected = f.read().split("\n")
    if lines != expected:
        print("traces differ:")
        for i in range(max(len(lines), len(expected))):
            g = lines[i] if i < len(lines) else "<none>"
            e = expected[i] if i < len(expected) else "<none>"
            if g != e:
                print("  line %d: got %r, expected %r" % (i + 1, g, e))
        return 1
    avm1_twin.check_frames(out, "as3", pngs, lines, reference)

    # LocalConnection inside one player, from a file.
    shutil.copyfile(os.path.join(source_dir, "LocalConnections.hx"), os.path.join(out, "LocalConnections.hx"))
    movie = os.path.join(out, "local.swf")
    subprocess.run(["haxe", "-cp", out, "-main", "LocalConnections", "-swf", movie, "-swf-version", "11",
                    "-D", "native_trace", "-D", "dontWaitStage"], check=True)
    trace = os.path.join(out, "local.txt")
    r = subprocess.run([runner, movie, "--frames", "3", "--trace", trace], capture_output=True, timeout=120)
    if r.returncode != 0:
        print("local.swf: status %d\n%s" % (r.returncode, r.stderr.decode("utf-8", "replace")))
        return 1
    with open(trace, encoding="utf-8") as f:
        got = f.read().split("\n")
    with open(os.path.join(source_dir, "LocalConnections.expected"), encoding="utf-8") as f:
        want = f.read().split("\n")
    if got != want:
        print("LocalConnection traces differ:\n  got %r\n  expected %r" % (got, want))
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
