#!/usr/bin/env python3
"""FileReference browse, download and upload through vindle-run and a loopback server.

Movies come from js2avm1; vindle-run plays them with --net, answering their file
dialogs with --pick and --save-as. The network backend's test server
(http_server.py --record DIR) serves the fixture files, answers /status/404?n=512
and resets /reset, and writes each POST into DIR, where the upload's form is
split again by python3's email parser. Downloads are compared with the served
files byte for byte.

usage: file_reference_net_test.py VINDLE_RUN JS2AVM1 SOURCE_DIR
"""
import email.parser
import email.policy
import os
import shutil
import subprocess
import sys
import tempfile

RUN, JS, SRC = sys.argv[1], sys.argv[2], sys.argv[3]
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
var l = {};
l.onSelect = function (f) { trace("onSelect " + f.name + " " + f.size); };
l.onCancel = function (f) { trace("onCancel " + (f == fr)); };
l.onOpen = function (f) { trace("onOpen " + (f == fr)); };
l.onProgress = function (f, a, b) { trace("onProgress " + a + " " + b); };
l.onComplete = function (f) { trace("onComplete " + f.size); };
l.onIOError = function (f) { trace("onIOError " + (f == fr)); };
l.onHTTPError = function (f) { trace("onHTTPError " + (f == fr)); };
var fr = new flash.net.FileReference();
fr.addListener(l);
"""

LIST_LISTENER = """
var list = new flash.net.FileReferenceList();
var l = {};
l.onSelect = function (t) {
  var names = [];
  for (var i = 0; i < t.fileList.length; i++) names.push(t.fileList[i].name + ":" + t.fileList[i].size);
  t.fileList = null;
  trace("onSelect " + t.fileList.length + " " + names.join());
};
l.onCancel = function (t) { trace("onCancel " + (t == list)); };
list.addListener(l);
"""


def upload_on_select(url):
    return ('var URL = "%s";' % url +
            'l.onSelect = function (f) { trace("onSelect " + f.name + " " + f.size);'
            ' trace("upload " + f.upload(URL)); };'
            'trace("browse " + fr.browse());')


def compile_js(source, path):
    src = path + ".js"
    with open(src, "w") as f:
        f.write(source)
    subprocess.run([sys.executable, JS, src, "--swf", "8", "-o", path], check=True)


def play(movie, *args, cwd):
    p = subprocess.run([RUN, movie, *args], capture_output=True, cwd=cwd, timeout=180)
    check("exit status of %s %s" % (os.path.basename(movie), " ".join(args)), p.returncode == 0,
          p.stderr.decode(errors="replace"))
    return p.stdout.decode("utf-8", errors="replace").splitlines()


def split_form(body, content_type):
    head = b"Content-Type: " + content_type.encode() + b"\r\nMIME-Version: 1.0\r\n\r\n"
    message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(head + body)
    parts = {}
    for part in message.get_payload() if message.is_multipart() else []:
        parts[part.get_param("name", header="content-disposition")] = (
            part.get_param("filename", header="content-disposition"), part.get_payload(decode=True) or b"")
    return parts


def recorded_post(record, marker):
    """The headers and body of the recorded POST whose request line holds marker."""
    for name in sorted(os.listdir(record)):
        if not name.endswith(".headers"):
            continue
        with open(os.path.join(record, name), encoding="latin-1") as f:
            lines = f.read().splitlines()
        if marker in lines[0]:
            with open(os.path.join(record, name[:-len(".headers")] + ".body"), "rb") as f:
                body = f.read()
            headers = {}
            for line in lines[1:]:
                key, _, value = line.partition(": ")
                headers[key.lower()] = value
            return headers, body
    return None, None


def main():
    tmp = tempfile.mkdtemp(prefix="vindle-file-reference-net-")
    www = os.path.join(tmp, "www")
    record = os.path.join(tmp, "record")
    work = os.path.join(tmp, "work")
    for d in (www, work):
        os.makedirs(d)
    photo = bytes([0x89]) + b"PNG\r\n\x1a\n" + bytes(range(256)) * 3
    with open(os.path.join(work, "photo.png"), "wb") as f:
        f.write(photo)
    with open(os.path.join(work, "doc.txt"), "wb") as f:
        f.write(b"doc")
    served = bytes((i * 7) % 251 for i in range(70000))
    with open(os.path.join(www, "served.bin"), "wb") as f:
        f.write(served)
    readonly = "/proc/vindle-file-reference-download.bin"

    server = subprocess.Popen([sys.executable, SERVER, "--bind", "127.0.0.1", "--port", "0", "--record", record,
                               "--root", www], stdout=subprocess.PIPE)
    try:
        port = int(server.stdout.readline())
        base = "http://127.0.0.1:%d" % port
        n = len(photo)
        opened = "Error opening URL '%s'"
        cases = [
            # name, script, vindle-run arguments, expected trace lines
            ("browse_select", LISTENER + 'trace("browse " + fr.browse());', ["--pick", "photo.png"],
             ["browse true", "onSelect photo.png %d" % n]),
            ("browse_cancel", LISTENER + 'trace("browse " + fr.browse());', ["--pick", "cancel"],
             ["browse true", "onCancel true"]),
            ("browse_error", LISTENER + 'trace("browse " + fr.browse());', ["--pick", "error"], ["browse true"]),
            ("list_empty", LIST_LISTENER + 'trace("list " + list.browse());', ["--pick", ","],
             ["list true", "onSelect 0 "]),
            ("list_two", LIST_LISTENER + 'trace("list " + list.browse());', ["--pick", "photo.png,doc.txt"],
             ["list true", "onSelect 2 photo.png:%d,doc.txt:3" % n]),
            ("list_cancel", LIST_LISTENER + 'trace("list " + list.browse());', ["--pick", "cancel"],
             ["list true", "onCancel true"]),
            ("download_200", LISTENER + 'trace("download " + fr.download("%s/files/served.bin"));' % base,
             ["--save-as", "got.bin"],
             ["download true", "onSelect got.bin undefined", "onOpen true", "onProgress 70000 70000",
              "onComplete 70000"]),
            ("download_404", LISTENER + 'trace("download " + fr.download("%s/status/404?n=512"));' % base,
             ["--save-as", "x404.bin"],
             ["download true", "onSelect x404.bin undefined", "onOpen true", opened % (base + "/status/404?n=512"),
              "onIOError true", "onProgress 512 512"]),
            ("download_reset", LISTENER + 'trace("download " + fr.download("%s/reset"));' % base,
             ["--save-as", "xreset.bin"],
             ["download true", "onSelect xreset.bin undefined", "onOpen true", opened % (base + "/reset"),
              "onIOError true"]),
            ("download_invalid_domain",
             LISTENER + 'trace("download " + fr.download("http://nowhere.invalid/x.bin"));',
             ["--save-as", "xinvalid.bin"],
             ["download true", "onSelect xinvalid.bin undefined", opened % "http://nowhere.invalid/x.bin",
              "onIOError true"]),
            ("download_cancel", LISTENER + 'trace("download " + fr.download("%s/files/served.bin"));' % base,
             ["--save-as", "cancel"], ["download true", "onCancel true"]),
            ("download_readonly", LISTENER + 'trace("download " + fr.download("%s/files/served.bin"));' % base,
             ["--save-as", readonly],
             ["download true", "onSelect %s undefined" % os.path.basename(readonly), "onOpen true",
              "onIOError true"]),
            ("upload_200", LISTENER + upload_on_select(base + "/upload?case=ok"), ["--pick", "photo.png"],
             ["browse true", "onSelect photo.png %d" % n, "upload true", "onOpen true", "onProgress %d %d" % (n, n),
              "onComplete %d" % n]),
            ("upload_404", LISTENER + upload_on_select(base + "/status/404?n=512&case=404"), ["--pick", "photo.png"],
             ["browse true", "onSelect photo.png %d" % n, "upload true", "onOpen true", "onProgress %d %d" % (n, n),
              "onHTTPError true"]),
            ("upload_reset", LISTENER + upload_on_select(base + "/reset?case=reset"), ["--pick", "photo.png"],
             ["browse true", "onSelect photo.png %d" % n, "upload true", "onOpen true", "onIOError true"]),
            ("upload_invalid_domain", LISTENER + upload_on_select("http://nowhere.invalid/upload"),
             ["--pick", "photo.png"],
             ["browse true", "onSelect photo.png %d" % n, "upload true", "onOpen true", "onIOError true"]),
            ("upload_ftp", LISTENER + upload_on_select("ftp://127.0.0.1:%d/upload" % port), ["--pick", "photo.png"],
             ["browse true", "onSelect photo.png %d" % n, "upload false"]),
            ("upload_no_file", LISTENER + 'trace("upload " + fr.upload("%s/upload?case=none"));' % base,
             ["--pick", "photo.png"], ["upload false"]),
        ]
        for name, script, args, want in cases:
            movie = os.path.join(work, name + ".swf")
            compile_js(script, movie)
            got = play(movie, "--net", "--frames", "2", *args, cwd=work)
            check(name, got == want, "\n  got  %r\n  want %r" % (got, want))

        with open(os.path.join(work, "got.bin"), "rb") as f:
            check("download_200: the file as served", f.read() == served)
        check("download_cancel and _404: nothing written",
              not any(os.path.exists(os.path.join(work, x)) for x in ("x404.bin", "xreset.bin", "xinvalid.bin")))
        check("downloads leave no temporary files", not any(x.endswith(".part") for x in os.listdir(work)),
              repr(os.listdir(work)))

        headers, body = recorded_post(record, "case=ok")
        check("upload_200: recorded", body is not None)
        if body is not None:
            check("upload_200: content type", headers.get("content-type") ==
                  "multipart/form-data; boundary=------------BOUNDARY", repr(headers))
            parts = split_form(body, headers.get("content-type", ""))
            check("upload_200: three parts", sorted(parts) == ["Filedata", "Filename", "Upload"], repr(parts.keys()))
            check("upload_200: the file byte for byte", parts.get("Filedata") == ("photo.png", photo))
            check("upload_200: the name part", parts.get("Filename", (None, b""))[1] == b"photo.png")
            check("upload_200: the submit part", parts.get("Upload", (None, b""))[1] == b"Submit Query")
        check("upload_no_file: nothing sent", recorded_post(record, "case=none")[1] is None)

        # The check the issue is done by: 60 frames, the picked file uploaded in full.
        movie = os.path.join(work, "upload.swf")
        compile_js(LISTENER + upload_on_select(base + "/upload?case=done"), movie)
        got = play("upload.swf", "--net", "--pick", "photo.png", "--frames", "60", cwd=work)
        events = [line.split(" ")[0] for line in got]
        check("upload.swf: events", events == ["browse", "onSelect", "upload", "onOpen", "onProgress", "onComplete"],
              repr(got))
        headers, body = recorded_post(record, "case=done")
        parts = split_form(body or b"", (headers or {}).get("content-type", ""))
        check("upload.swf: the record holds the file", parts.get("Filedata") == ("photo.png", photo))
    finally:
        server.terminate()
        server.wait(timeout=10)
        shutil.rmtree(tmp, ignore_errors=True)
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
