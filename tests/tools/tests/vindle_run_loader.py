#!/usr/bin/env python3
"""A Haxe movie loads movies and images into an AS3 Loader from a loopback HTTP
server and from bytes (vindle-run --net): the LoaderInfo events in order, the
getters before and after the content arrived, the requests as the server saw
them, load errors as events, unload and close.

    vindle_run_loader.py RUNNER SOURCE_DIR OUT_DIR

The child movie is a Haxe movie too; the images are made by ImageMagick. The
trace is compared with the expected lines kept beside the sources.
"""
import http.server
import os
import shutil
import subprocess
import sys
import struct
import threading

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

    trace = os.path.join(out, "out.txt")
    p = subprocess.run([runner, "--net", movie, "--frames", "30", "--trace", trace], capture_output=True,
                       timeout=240)
    server.shutdown()
    got = open(trace, encoding="utf-8", errors="replace").read().splitlines() if os.path.exists(trace) else []
    got += ["request " + r for r in REQUESTS]
    expected = open(os.path.join(source_dir, "expected.txt")).read().splitlines()
    if p.returncode != 0 or got != expected:
        print("vindle-run gave status %d; standard error:\n%s" % (p.returncode, p.stderr.decode("utf-8", "replace")))
        print("got:\n" + "\n".join(got))
        import difflib
        print("\n".join(difflib.unified_diff(expected, got, "expected", "got", lineterm="")))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
