#!/usr/bin/env python3
"""MovieClipLoader and loadVariables through vindle-run and a loopback server.

Movies come from js2avm1 and avm1asm; vindle-run plays them with --net against
the network backend's test server (http_server.py), which serves the fixture
files from a folder and answers /status/N and /redirect. Images are made by
ImageMagick, the variable pairs are checked against python3's
urllib.parse.parse_qsl(keep_blank_values=True) and the decoded texts against
python3's codecs.

usage: movie_clip_loader_net_test.py VINDLE_RUN JS2AVM1 AVM1ASM SOURCE_DIR
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import urllib.parse

RUN, JS, ASM, SRC = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
SERVER = os.path.join(SRC, "frontend-utils", "backends", "navigator", "tests", "http_server.py")

passed = failed = 0


def check(name, cond, detail=""):
    global passed, failed
    if cond:
        passed += 1
    else:
        failed += 1
        print("FAIL %s %s" % (name, detail))


LISTENER = """
var mcl = new MovieClipLoader();
var l = {};
l.onLoadStart = function (t) { trace("onLoadStart " + t); };
l.onLoadProgress = function (t, a, b) { trace("onLoadProgress " + t + " " + a + " " + b); };
l.onLoadComplete = function (t, s) { trace("onLoadComplete " + t + " " + s); };
l.onLoadInit = function (t) {
  var p = mcl.getProgress(t);
  trace("onLoadInit " + t + " " + t._framesloaded + " " + t._width + "x" + t._height + " " + p.bytesLoaded + "/" + p.bytesTotal);
};
l.onLoadError = function (t, e, s) { trace("onLoadError " + t + " " + e + " " + s + " " + t._framesloaded); };
mcl.addListener(l);
_root.createEmptyMovieClip("box", 1);
"""


def der(tag, content):
    n = len(content)
    if n < 0x80:
        head = bytes([n])
    else:
        b = n.to_bytes((n.bit_length() + 7) // 8, "big")
        head = bytes([0x80 | len(b)]) + b
    return bytes([tag]) + head + content


def signed_envelope(payload, skip_first=False):
    """A SignedData-shaped DER blob holding payload where the installer looks."""
    inner = der(0x30, der(0x02, b"\x01") + der(0x31, b"") +
                der(0x30, der(0x06, b"\x2a\x86\x48") + der(0xA0, der(0x04, payload))))
    elements = der(0xA0, inner)
    if skip_first:
        elements = der(0x04, b"not explicit") + elements
    return der(0x30, der(0x06, b"\x2a\x86\x48\x86\xf7\x0d\x01\x07\x02") + elements)


def compile_js(source, path, version=8):
    with open(path + ".js", "w") as f:
        f.write(source)
    subprocess.run([sys.executable, JS, path + ".js", "--swf", str(version), "-o", path], check=True)


def assemble(source, path):
    with open(path + ".asm", "w") as f:
        f.write(source)
    subprocess.run([sys.executable, ASM, path + ".asm", "-o", path], check=True)


def play(movie, frames, cwd):
    p = subprocess.run([RUN, movie, "--net", "--frames", str(frames)], capture_output=True, cwd=cwd, timeout=180)
    check("exit status of %s" % os.path.basename(movie), p.returncode == 0, p.stderr.decode(errors="replace"))
    return p.stdout.decode("utf-8", errors="replace").splitlines()


def main():
    tmp = tempfile.mkdtemp(prefix="vindle-mcl-net-")
    www = os.path.join(tmp, "www")
    work = os.path.join(tmp, "work")
    os.makedirs(www)
    os.makedirs(work)
    for name in ("img.png", "img.jpg", "img.gif"):
        subprocess.run(["convert", "-size", "20x10", "xc:red", os.path.join(www, name)], check=True)
    compile_js('trace("child runs " + _framesloaded);', os.path.join(www, "child.swf"))
    with open(os.path.join(www, "junk.bin"), "wb") as f:
        f.write(b"hello, no known kind of file")
    with open(os.path.join(www, "img.png"), "rb") as f:
        png = f.read()
    with open(os.path.join(www, "signed.bin"), "wb") as f:
        f.write(signed_envelope(png, skip_first=True))
    with open(os.path.join(www, "bad.swf"), "wb") as f:
        f.write(b"CWS\x08" + struct.pack("<I", 4000) + b"this is not a zlib stream at all")
    with open(os.path.join(www, "bad.png"), "wb") as f:
        f.write(png[:40] + b"the rest of this image is gone")
    with open(os.path.join(www, "child.swf"), "rb") as f:
        child = f.read()
    # A loaded movie's clip counts as a root: its byte counts are the header's length.
    child_tags = struct.unpack("<I", child[4:8])[0]
    size = {n: os.path.getsize(os.path.join(www, n)) for n in os.listdir(www)}

    server = subprocess.Popen([sys.executable, SERVER, "--bind", "127.0.0.1", "--port", "0", "--root", www],
                              stdout=subprocess.PIPE)
    try:
        port = int(server.stdout.readline())
        base = "http://127.0.0.1:%d" % port
        files = base + "/files/"

        def image_events(target, name, status=200, n=None):
            n = size[name] if n is None else n
            return ["onLoadStart %s" % target, "onLoadProgress %s %d %d" % (target, n, n),
                    "onLoadComplete %s %d" % (target, status), "onLoadInit %s 1 20x10 %d/%d" % (target, n, n)]

        box = "_level0.box"
        cases = [
            # name, script, frames, expected trace lines
            ("png", 'trace("loadClip " + mcl.loadClip("%simg.png", box));' % files, 20,
             ["loadClip true"] + image_events(box, "img.png")),
            ("jpeg", 'trace("loadClip " + mcl.loadClip("%simg.jpg", box));' % files, 20,
             ["loadClip true"] + image_events(box, "img.jpg")),
            ("gif", 'trace("loadClip " + mcl.loadClip("%simg.gif", box));' % files, 20,
             ["loadClip true"] + image_events(box, "img.gif")),
            ("redirect", 'trace("loadClip " + mcl.loadClip("%s/redirect?to=%s", box));'
             % (base, urllib.parse.quote(files + "img.png", safe="")), 20,
             ["loadClip true"] + image_events(box, "img.png")),
            # The payload of a signed envelope is installed; its byte counts are the payload's.
            ("signed", 'trace("loadClip " + mcl.loadClip("%ssigned.bin", box));' % files, 20,
             ["loadClip true"] + image_events(box, "img.png")),
            ("swf", 'trace("loadClip " + mcl.loadClip("%schild.swf", box));' % files, 20,
             ["loadClip true", "onLoadStart %s" % box,
              "onLoadProgress %s %d %d" % (box, child_tags, child_tags),
              "onLoadComplete %s 200" % box, "child runs 1",
              "onLoadInit %s 1 0x0 %d/%d" % (box, child_tags, child_tags)]),
            ("unknown", 'trace("loadClip " + mcl.loadClip("%sjunk.bin", box));' % files, 20,
             ["loadClip true", "onLoadStart %s" % box, "onLoadProgress %s 0 0" % box,
              "onLoadComplete %s 200" % box, "onLoadInit %s -1 0x0 0/0" % box]),
            ("not_found", 'trace("loadClip " + mcl.loadClip("%s/status/404", box));' % base, 20,
             ["loadClip true", "onLoadError %s URLNotFound 404 -1" % box]),
            ("unreachable", 'trace("loadClip " + mcl.loadClip("http://127.0.0.1:1/img.png", box));', 20,
             ["loadClip true", "onLoadError %s URLNotFound 0 -1" % box]),
            # A movie that arrives whole but does not parse fails the load.
            ("bad_swf", 'trace("loadClip " + mcl.loadClip("%sbad.swf", box));' % files, 20,
             ["loadClip true", "onLoadStart %s" % box, "onLoadError %s LoadNeverCompleted 200 -1" % box]),
            # An image that arrives whole but does not decode fails the load too.
            ("bad_png", 'trace("loadClip " + mcl.loadClip("%sbad.png", box));' % files, 20,
             ["loadClip true", "onLoadStart %s" % box, "onLoadError %s LoadNeverCompleted 200 -1" % box]),
            # A body without a length, and one that comes slowly in chunks.
            ("unsized", 'trace("loadClip " + mcl.loadClip("%s/unsized?n=300", box));' % base, 20,
             ["loadClip true", "onLoadStart %s" % box, "onLoadProgress %s 0 0" % box,
              "onLoadComplete %s 200" % box, "onLoadInit %s -1 0x0 0/0" % box]),
            # A level is created by the load and unloaded again.
            ("level", 'l.onLoadInit = function (t) { trace("onLoadInit " + t + " " + t._framesloaded);'
             ' trace("unload " + mcl.unloadClip(5)); };'
             'trace("loadClip " + mcl.loadClip("%simg.png", 5));' % files, 20,
             ["loadClip true", "onLoadStart _level5", "onLoadProgress _level5 %d %d" % (size["img.png"], size["img.png"]),
              "onLoadComplete _level5 200", "onLoadInit _level5 1", "unload true"]),
            # Handler errors stay in the engine: the load reports on.
            ("throwing_handler", 'l.onLoadStart = function (t) { throw "boom"; };'
             'trace("loadClip " + mcl.loadClip("%simg.png", box));' % files, 20,
             ["loadClip true"] + image_events(box, "img.png")[1:]),
            ("arguments",
             'var m2 = new MovieClipLoader();'
             'trace(m2._listeners.length + " " + (m2._listeners[0] == m2) + " " + mcl._listeners.length);'
             'trace(mcl.loadClip(5, box) + " " + mcl.loadClip("x.png") + " " + mcl.loadClip("x.png", true));'
             'var p = mcl.getProgress(7); var n = 0; for (var k in p) n++;'
             'trace("missing " + n + " " + mcl.unloadClip(7) + " " + mcl.getProgress() + " " + mcl.getProgress({}));'
             'var q = mcl.getProgress(_root); trace("root " + (q.bytesTotal == _root.getBytesTotal()));',
             3, ["1 true 2", "false undefined false", "missing 0 false undefined undefined", "root true"]),
        ]
        for name, script, frames, want in cases:
            movie = os.path.join(work, "mcl_" + name + ".swf")
            compile_js(LISTENER + script, movie)
            got = play(movie, frames, work)
            check(name, got == want, "\n  got  %r\n  want %r" % (got, want))

        # ---- loadVariables
        body = b"a=1&&b=x+y%21&c&d=%E2%82%AC&e=%41%42&f=1=2"
        with open(os.path.join(www, "vars.txt"), "wb") as f:
            f.write(body)
        pairs = urllib.parse.parse_qsl(body.decode(), keep_blank_values=True)
        names = [k for k, _ in pairs]
        show = " + \"|\" + ".join('"%s=" + t["%s"]' % (k, k) for k in names)
        want_pairs = "|".join("%s=%s" % kv for kv in pairs)
        script = ('_root.createEmptyMovieClip("cv", 1);'
                  'cv.onData = function () { var t = this; trace("onData " + %s); };'
                  'cv.loadVariables("%s");'
                  'var o = {}; _root.onData = function () { var t = this; trace("level onData " + %s); };'
                  '_level0.loadVariables("%s");'
                  'var m = _root.createEmptyMovieClip("m", 2);'
                  'm.onData = function () { trace("never"); };'
                  'm.loadVariables("%s/status/404");' % (show, files + "vars.txt", show, files + "vars.txt", base))
        movie = os.path.join(work, "vars.swf")
        compile_js(script, movie)
        got = play(movie, 20, work)
        check("loadVariables into a clip and a level", sorted(got) == sorted(
            ["onData " + want_pairs, "level onData " + want_pairs]), "\n  got  %r\n  want %r" % (got, want_pairs))

        # A slow body in chunked transfer coding, without a length: the pairs arrive whole.
        script = ('_root.createEmptyMovieClip("cv", 1);'
                  'cv.onData = function () { trace("onData " + this.a + "|" + this.b + "|" + this.c); };'
                  'cv.loadVariables("%s/chunked?parts=a%%3D1,%%26b%%3Dx%%2By,%%26c%%3D&delay=1");' % base)
        movie = os.path.join(work, "vars_chunked.swf")
        compile_js(script, movie)
        got = play(movie, 60, work)
        check("loadVariables of a slow chunked body", got == ["onData 1|x y|"], "\n  got  %r" % got)

        # GetUrl2's load-variables form: into a level (loadVariablesNum) and into a
        # clip (loadVariables with a target), then the clip's data event after onData.
        texts = {
            "latin.txt": b"z=1&a=A\xe9",
            "utf16le.txt": b"\xff\xfe" + "a=\u00e9\u20ac&z=1".encode("utf-16-le"),
            "utf16be.txt": b"\xfe\xff" + "a=\u00e9\u20ac&z=1".encode("utf-16-be"),
            "bom8.txt": b"\xef\xbb\xbfa=\xc3\xa9\xe2\x82\xac&z=1",
        }
        for name, data in texts.items():
            with open(os.path.join(www, name), "wb") as f:
                f.write(data)

        def expected(data, version):
            if data.startswith(b"\xef\xbb\xbf"):
                text = data[3:].decode("utf-8", errors="replace")
            elif data.startswith(b"\xff\xfe"):
                text = data[2:].decode("utf-16-le", errors="replace")
            elif data.startswith(b"\xfe\xff"):
                text = data[2:].decode("utf-16-be", errors="replace")
            elif version <= 5:
                text = data.decode("cp1252", errors="replace")
            else:
                # AVM1's UTF-8 reading drops a sequence cut short by the next byte.
                text = data.replace(b"\xe9", b"").decode("utf-8", errors="replace")
            return dict(urllib.parse.parse_qsl(text, keep_blank_values=True))["a"]

        for version in (5, 6):
            for name, data in texts.items():
                asm = """.swf %d
.sprite 1 1 {
.frame
}
.place 1 1 "c" data {
push "clip event " , "a"
getvariable
add2
trace
}
push "onData"
function "" () {
push "level onData "
push "a"
getvariable
add2
trace
}
setvariable
push "c"
getvariable
push "onData"
function "" () {
push "clip onData "
push "this"
getvariable
push "a"
getmember
add2
trace
}
setmember
push "%s", "_level0"
geturl2 128
push "%s", "c"
geturl2 192
.frame
""" % (version, files + name, files + name)
                movie = os.path.join(work, "getvars%d_%s.swf" % (version, name))
                assemble(asm, movie)
                got = play(movie, 20, work)
                a = expected(data, version)
                want = ["level onData " + a, "clip onData " + a, "clip event " + a]
                check("GetUrl2 variables v%d %s" % (version, name), sorted(got) == sorted(want) and
                      got.index("clip onData " + a) < got.index("clip event " + a) if set(got) == set(want) else False,
                      "\n  got  %r\n  want %r" % (got, want))
    finally:
        server.kill()
        server.wait()
        shutil.rmtree(tmp, ignore_errors=True)
    print("%d passed, %d failed" % (passed, failed))
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
