#!/usr/bin/env python3
"""LoadVars and XML loads over HTTP, and shared objects on disk, through vindle-run.

Movies come from js2avm1 (fixtures/net/*.js). A python3 HTTP server on 127.0.0.1
serves them with the files they load and echoes POST bodies; vindle-run plays
them with --net (--settle lets the answers arrive). Shared objects are written
with --storage DIR and their SOL files read by the independent AMF model of the
AMF library's tests (lso/tests/amf_model.py).

usage: net_storage_test.py VINDLE_RUN JS2AVM1 SOURCE_DIR
"""
import http.server
import os
import subprocess
import sys
import tempfile
import threading

RUN, JS, SRC = sys.argv[1], sys.argv[2], sys.argv[3]
FIXTURES = os.path.join(SRC, "core", "avm1", "tests", "fixtures", "net")
sys.path.insert(0, os.path.join(SRC, "lso", "tests"))
import amf_model  # noqa: E402

passed = failed = 0


def check(name, cond, detail=""):
    global passed, failed
    if cond:
        passed += 1
    else:
        failed += 1
        print("FAIL %s %s" % (name, detail))


def compile_js(name, out_dir):
    out = os.path.join(out_dir, name + ".swf")
    subprocess.run([sys.executable, JS, os.path.join(FIXTURES, name + ".js"), "--swf", "8", "-o", out], check=True)
    return out


def play(movie, *args, cwd=None, frames=1):
    p = subprocess.run([RUN, movie, "--frames", str(frames), *args], capture_output=True, cwd=cwd, timeout=120)
    check("exit status of %s %s" % (os.path.basename(movie), " ".join(args)), p.returncode == 0,
          p.stderr.decode(errors="replace"))
    return p.stdout.decode("utf-8", errors="replace").splitlines()


class Handler(http.server.SimpleHTTPRequestHandler):
    # Paths are served as they come: a relative "x.txt" from /loads.swf must ask for /x.txt.
    def log_message(self, *a):
        if os.environ.get("VINDLE_TEST_VERBOSE"):
            sys.stderr.write((a[0] % a[1:]) + "\n")

    def do_POST(self):
        n = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(n)
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


def serve(directory):
    handler = lambda *a, **k: Handler(*a, directory=directory, **k)  # noqa: E731
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def test_loads(tmp):
    www = os.path.join(tmp, "www")
    os.makedirs(www)
    compile_js("loads", www)
    with open(os.path.join(www, "vars.txt"), "wb") as f:
        f.write(b"a=1&b=%41+%C3%A9")
    open(os.path.join(www, "empty.txt"), "wb").close()
    with open(os.path.join(www, "bom.txt"), "wb") as f:
        f.write(b"\xef\xbb\xbfk=v\xc3\xa9")
    with open(os.path.join(www, "doc.xml"), "wb") as f:
        f.write(b"<r><i>1</i></r>")
    server = serve(www)
    try:
        url = "http://127.0.0.1:%d/loads.swf" % server.server_address[1]
        lines = play(url, "--net", "--settle", "3000")
    finally:
        server.shutdown()
    by = {}
    for line in lines:
        by.setdefault(line.split(" ")[0], []).append(line)
    expect = {
        "started": ["started false 0 undefined"],
        "vars": ["vars status 200", "vars data [a=1&b=%41+%C3%A9] total 16 loaded 16", "vars onLoad true true"],
        "empty": ["empty status 200", "empty data undefined total 0 loaded 0", "empty onLoad false false"],
        "missing": ["missing status 404", "missing data undefined total undefined loaded 0",
                    "missing onLoad false false"],
        "bom": ["bom status 200", "bom data [k=v\u00e9] total 8 loaded 8", "bom onLoad true true"],
        "xml": ["xml status 200", "xml data [<r><i>1</i></r>] total 15 loaded 15", "xml onLoad true true"],
        "refused": ["refused status 0", "refused data undefined total undefined loaded 0",
                    "refused onLoad false false"],
        "echo": ["echo status 200", "echo data [n=5&name=a+b%26c] total 16 loaded 16", "echo onLoad true a b&c 5"],
        "xmlecho": ["xmlecho status 200", "xmlecho data [<ask n=\"1\" />] total 13 loaded 13",
                    "xmlecho onLoad true ask 1"],
        "sender": ["sender false 0"],
    }
    for key, want in expect.items():
        check("loads: " + key, by.get(key) == want, "\n  got  %r\n  want %r" % (by.get(key), want))


def test_file_folder(tmp):
    # A movie opened as a file (by path and by file URL, from another working
    # directory) finds the files beside it: LoadVars, XML, Sound, loadMovie and
    # loadVariables by relative URL.
    folder = os.path.join(tmp, "folder")
    os.makedirs(folder)
    movie = compile_js("folder", folder)
    os.replace(compile_js("folder_child", folder), os.path.join(folder, "b.swf"))
    with open(os.path.join(folder, "vars.txt"), "wb") as f:
        f.write(b"a=beside")
    with open(os.path.join(folder, "more.txt"), "wb") as f:
        f.write(b"k=form")
    with open(os.path.join(folder, "doc.xml"), "wb") as f:
        f.write(b"<here/>")
    subprocess.run(["ffmpeg", "-y", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                    "sine=frequency=440:duration=0.2", "-c:a", "libmp3lame", "-ar", "22050",
                    os.path.join(folder, "tone.mp3")], check=True)
    elsewhere = os.path.join(tmp, "elsewhere")
    os.makedirs(elsewhere)
    want = ["LoadVars true beside", "Sound true", "XML true here", "b.swf runs", "loadVariables form"]
    for name, target in (("path", movie), ("file URL", "file://" + movie)):
        lines = play(target, "--net", "--settle", "2000", cwd=elsewhere, frames=20)
        check("file folder (%s)" % name, sorted(lines) == sorted(want), "\n  got  %r\n  want %r" % (lines, want))


def test_storage(tmp):
    movies = os.path.join(tmp, "movies")
    os.makedirs(movies)
    store = os.path.join(tmp, "store")
    counter = compile_js("counter", movies)
    # Twice: the count survives the first run.
    check("counter first run", play(counter, "--storage", store) == ["1"])
    check("counter second run", play(counter, "--storage", store) == ["2"])
    # The key of a local movie: localhost, the movie's path, the name.
    sols = []
    for root, _, files in os.walk(store):
        sols += [os.path.relpath(os.path.join(root, f), store) for f in files if f.endswith(".sol")]
    want_key = "localhost" + os.path.join(movies, "counter.swf") + "/counter.sol"
    check("counter key", sols == [want_key], "%r, want %r" % (sols, want_key))
    if sols:
        with open(os.path.join(store, sols[0]), "rb") as f:
            ok, name, version, elements = amf_model.read_sol(f.read())
        check("counter file", ok and name == "counter" and version == 0 and elements == [("n", ("num", 2.0))],
              repr((ok, name, version, elements)))

    w = compile_js("so_write", movies)
    lines = play(w, "--storage", store)
    check("so_write traces", lines == ["true", "true", "true", "0", "true", "null", "null", "null", "true", "0"],
          repr(lines))
    path = os.path.join(store, "localhost" + os.path.join(movies, "so_write.swf"), "kinds.sol")
    try:
        with open(path, "rb") as f:
            ok, name, version, elements = amf_model.read_sol(f.read())
    except OSError as e:
        check("kinds.sol exists", False, str(e))
        return
    check("kinds header", ok and name == "kinds" and version == 0, repr((ok, name, version)))
    got = dict(elements)
    names = [k for k, _ in elements]
    # Keys are listed newest first and written from the last to the first, so in
    # the order they were set; functions are dropped.
    check("kinds order", names == ["first", "second", "when", "typed", "arr", "xml", "nothing", "clip"], repr(names))
    check("kinds clip", got.get("clip") == ("undef",), repr(got.get("clip")))
    check("kinds null", got.get("nothing") == ("null",))
    check("kinds xml", got.get("xml") == ("xml", "<a b=\"1\">t</a>"), repr(got.get("xml")))
    check("kinds array", got.get("arr") == ("ecma", 2, [("0", ("num", 1.0)), ("1", ("num", 2.0)), ("x", ("str", "y"))]),
          repr(got.get("arr")))
    check("kinds typed", got.get("typed") == ("obj", "PointClass", [("x", ("num", 1.0))]), repr(got.get("typed")))
    check("kinds date", got.get("when") == ("date", 86400000.0, 0), repr(got.get("when")))
    # The same object twice: written once, then a back reference to it.
    check("kinds shared", got.get("first") == ("obj", None, [("k", ("str", "v"))]) and got.get("second") == ("ref", 0),
          repr((got.get("first"), got.get("second"))))
    check("empty not stored", not os.path.exists(os.path.join(os.path.dirname(path), "empty.sol")))
    for name, want in (("keep", [("a", ("num", 1.0))]), ("atexit", [("z", ("num", 7.0))])):
        try:
            with open(os.path.join(os.path.dirname(path), name + ".sol"), "rb") as f:
                elements = amf_model.read_sol(f.read())[3]
        except OSError as e:
            elements = str(e)
        check(name + ".sol", elements == want, repr(elements))

    r = os.path.join(movies, "so_read.swf")
    os.replace(compile_js("so_read", movies), r)
    # so_read.swf is another movie: give it so_write's records under its own name.
    src_dir = os.path.dirname(path)
    dst_dir = os.path.join(store, "localhost" + r)
    os.makedirs(dst_dir, exist_ok=True)
    with open(path, "rb") as f, open(os.path.join(dst_dir, "kinds.sol"), "wb") as g:
        g.write(f.read())
    lines = play(r, "--storage", store)
    want = ["true", "v", "undefined", "86400000", "1", "true", "2 1 2 y", "1", "null", "undefined", "flush true"]
    check("so_read traces", lines == want, "\n  got  %r\n  want %r" % (lines, want))
    lines = play(r, "--storage", store)
    check("so_read cleared", lines[-2:] == ["had 1", "undefined"], repr(lines))
    check("cleared record removed", not os.path.exists(os.path.join(dst_dir, "cleared.sol")))
    del src_dir


def main():
    with tempfile.TemporaryDirectory() as tmp:
        test_storage(tmp)
        test_loads(tmp)
        test_file_folder(tmp)
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
