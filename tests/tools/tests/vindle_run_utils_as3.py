#!/usr/bin/env python3
"""Haxe movies that drive flash.utils (and, with --net, flash.net) through
vindle-run, each compared line by line with its .expected file.

Timers: timeouts, intervals and Timer objects at 100 frames a second, whose
firings must come in the order of their due times (worked out in the
program's header comment).

Holders: the holders, enumerations and placeholders of flash.media,
flash.net, flash.xml and the tool packages answer what their rules give.

SharedObjects: run twice over one --storage folder, from inside the folder
of the movie (a file URL, whose shared objects live under "localhost"); the
second run must read what the first wrote, and the hiscore file as lso-dump
prints it must equal the tail of SharedObjects.expected.

UrlLoads (with --net): URLLoader's formats, events, a 404 and two POSTs,
the movie served by the loopback server of the network backend's tests
(http_server.py, which records the POSTs); the recorded bodies and content
types are checked here.

Files: FileReference and FileReferenceList with the dialogs answered by
--pick and --save-as; the saved file must hold the bytes the movie saved.

Streams (with --net): URLStream's events and reads of a little-endian file
written here with struct, served by the same loopback server.

Chat, SocketBytes and SocketObjects (with --net and --socket-allow): an
XMLSocket chat with an echo server that greets in split chunks and closes after
"bye" (port 9000 when free), then a Socket whose written bytes the server
checks with struct and which reads the server's answers as they arrive in
chunks, then a Socket's AMF3 and AMF0 object writes checked the same way and
object reads of values that arrive in pieces.

    vindle_run_utils_as3.py RUNNER LSO_DUMP HTTP_SERVER SOURCE_DIR OUT_DIR
"""
import asyncio
import os
import shutil
import socket
import struct
import subprocess
import sys
import threading

from as3_movie_util import read_lines, differs

# name, SWF version, frame rate, frames
PROGRAMS = [
    ("Timers", 10, 100, 40),
    ("Holders", 11, 30, 1),
]


def compile_program(source_dir, out, name, version, rate, defines=()):
    shutil.copyfile(os.path.join(source_dir, name + ".hx"), os.path.join(out, name + ".hx"))
    movie = os.path.join(out, "%s-%d.swf" % (name.lower(), version))
    extra = []
    for d in defines:
        extra += ["-D", d]
    subprocess.run(["haxe", "-cp", out, "-main", name, "-swf", movie, "-swf-version", str(version), "-swf-header",
                    "100:100:%d:FFFFFF" % rate, "-D", "native_trace", "-D", "dontWaitStage"] + extra, check=True)
    return movie


def main():
    runner, lso_dump, http_server, source_dir, out = sys.argv[1:6]
    if shutil.which("haxe") is None:
        print("haxe is not installed")
        return 1
    os.makedirs(out, exist_ok=True)
    status = 0
    for name, version, rate, frames in PROGRAMS:
        movie = compile_program(source_dir, out, name, version, rate)
        trace = os.path.join(out, name + ".trace.txt")
        for extra in ([], ["--no-avm2-optimizer"]):
            p = subprocess.run([runner, movie, "--frames", str(frames), "--trace", trace] + extra,
                               capture_output=True, timeout=300)
            if p.returncode != 0:
                print("vindle-run %s %s: status %d\n%s" % (name, " ".join(extra), p.returncode,
                                                           p.stderr.decode("utf-8", "replace")))
                status = 1
                continue
            if differs("%s %s" % (name, " ".join(extra)), read_lines(trace),
                       read_lines(os.path.join(source_dir, name + ".expected"))):
                status = 1
    if shared_objects(runner, lso_dump, source_dir, out) != 0:
        status = 1
    if url_loads(runner, http_server, source_dir, out) != 0:
        status = 1
    if url_streams(runner, http_server, source_dir, out) != 0:
        status = 1
    if files(runner, source_dir, out) != 0:
        status = 1
    for name, handler in SOCKET_PROGRAMS:
        if socket_program(runner, source_dir, out, name, handler) != 0:
            status = 1
    return status


async def chat_peer(reader, writer):
    for part in (b"welcome ", b"to the ", b"loopback\0"):
        writer.write(part)
        await writer.drain()
        await asyncio.sleep(0.05)
    pending = b""
    while True:
        data = await reader.read(4096)
        if not data:
            break
        pending += data
        while b"\0" in pending:
            message, pending = pending.split(b"\0", 1)
            writer.write(message + b"\0")
            await writer.drain()
            if message == b"bye":
                await asyncio.sleep(0.1)
                writer.close()
                return


async def bytes_peer(reader, writer):
    want = 4 + 8 + 2 + 3 + 2 + 3
    got = await reader.readexactly(want)
    expected = struct.pack(">idH", -2, 1.5, 3) + "h\u00e9".encode() + struct.pack("<H", 0x1234) + b"end"
    reply = b"ok" if got == expected else ("bad " + got.hex()).encode()
    answer = struct.pack(">H", len(reply)) + reply
    numbers = struct.pack(">idB", 7, -0.25, 200)
    text = b"\xef\xbb\xbfhi" + "\u00e9".encode()
    for part in (answer[:-1], answer[-1:], numbers[:4], numbers[4:9], numbers[9:], text):
        writer.write(part)
        await writer.drain()
        await asyncio.sleep(0.15)
    writer.close()


async def objects_peer(reader, writer):
    # AMF3 [1, "two", 2.5], then AMF0 "hi" and 3.
    expected = (b"\x09\x07\x01" + b"\x04\x01" + b"\x06\x07two" + b"\x05" + struct.pack(">d", 2.5) +
                b"\x02" + struct.pack(">H", 2) + b"hi" + b"\x00" + struct.pack(">d", 3.0))
    got = await reader.readexactly(len(expected))
    reply = b"ok" if got == expected else ("bad " + got.hex()).encode()
    amf3 = b"\x09\x05\x01\x04\x05\x06\x05" + "\u00e9".encode()
    amf0 = b"\x03" + struct.pack(">H", 1) + b"k" + b"\x02" + struct.pack(">H", 1) + b"v" + b"\x00\x00\x09"
    for part in (struct.pack(">H", len(reply)) + reply, amf3[:4], amf3[4:] + amf0[:3], amf0[3:]):
        writer.write(part)
        await writer.drain()
        await asyncio.sleep(0.15)
    writer.close()


SOCKET_PROGRAMS = (("Chat", chat_peer), ("SocketBytes", bytes_peer), ("SocketObjects", objects_peer))


def free_port(preferred):
    for port in (preferred, 0):
        with socket.socket() as probe:
            try:
                probe.bind(("127.0.0.1", port))
            except OSError:
                continue
            return probe.getsockname()[1]
    raise RuntimeError("no free port")


def socket_program(runner, source_dir, out, name, handler):
    port = free_port(9000)
    movie = compile_program(source_dir, out, name, 11, 30, ["chat_port=%d" % port])
    loop = asyncio.new_event_loop()
    ready = threading.Event()

    def serve():
        asyncio.set_event_loop(loop)
        server = loop.run_until_complete(asyncio.start_server(handler, "127.0.0.1", port))
        ready.set()
        loop.run_forever()
        server.close()

    thread = threading.Thread(target=serve, daemon=True)
    thread.start()
    ready.wait(10)
    try:
        p = subprocess.run([runner, movie, "--net", "--socket-allow", "127.0.0.1:%d" % port, "--frames", "60"],
                           capture_output=True, timeout=300)
    finally:
        loop.call_soon_threadsafe(loop.stop)
        thread.join(10)
    if p.returncode != 0:
        print("vindle-run %s: status %d\n%s" % (name, p.returncode, p.stderr.decode("utf-8", "replace")))
        return 1
    return 1 if differs(name, p.stdout.decode("utf-8", "replace").splitlines(),
                        read_lines(os.path.join(source_dir, name + ".expected"))) else 0


def url_loads(runner, http_server, source_dir, out):
    movie = compile_program(source_dir, out, "UrlLoads", 11, 30)
    files = os.path.join(out, "files")
    record = os.path.join(out, "record")
    for d in (files, record):
        shutil.rmtree(d, ignore_errors=True)
        os.makedirs(d)
    shutil.copyfile(movie, os.path.join(files, "urlloads.swf"))
    with open(os.path.join(files, "text.txt"), "wb") as f:
        f.write(b"\xef\xbb\xbfh\xc3\xa9llo")
    with open(os.path.join(files, "utf16.txt"), "wb") as f:
        f.write("\ufeffwide \u00e9".encode("utf-16-le"))
    with open(os.path.join(files, "vars.txt"), "wb") as f:
        f.write(b"a=1&a=2&b=x+y%20z&c=%C3%A9")
    server = subprocess.Popen([sys.executable, http_server, "--record", record, "--root", files],
                              stdout=subprocess.PIPE)
    try:
        port = int(server.stdout.readline())
        p = subprocess.run([runner, "http://127.0.0.1:%d/files/urlloads.swf" % port, "--net", "--frames", "90"],
                           capture_output=True, timeout=300)
    finally:
        server.kill()
        server.wait()
    if p.returncode != 0:
        print("vindle-run UrlLoads: status %d\n%s" % (p.returncode, p.stderr.decode("utf-8", "replace")))
        return 1
    status = 0
    if differs("UrlLoads", p.stdout.decode("utf-8", "replace").splitlines(),
               read_lines(os.path.join(source_dir, "UrlLoads.expected"))):
        status = 1
    posts = [("k=v&w=2", "text/plain"), ("list=x%20y&list=%C3%A9", "application/x-www-form-urlencoded")]
    for k, (body, content_type) in enumerate(posts, 1):
        try:
            with open(os.path.join(record, "post-%d.body" % k), "rb") as f:
                got_body = f.read().decode("utf-8", "replace")
            with open(os.path.join(record, "post-%d.headers" % k), encoding="utf-8") as f:
                headers = [l.lower() for l in f.read().splitlines()]
        except OSError as e:
            print("POST %d was not recorded: %s" % (k, e))
            status = 1
            continue
        if got_body != body or "content-type: " + content_type not in headers:
            print("POST %d: body %r, headers %r; expected %r with %s" % (k, got_body, headers, body, content_type))
            status = 1
    return status


def url_streams(runner, http_server, source_dir, out):
    movie = compile_program(source_dir, out, "Streams", 11, 30)
    files = os.path.join(out, "stream-files")
    shutil.rmtree(files, ignore_errors=True)
    os.makedirs(files)
    shutil.copyfile(movie, os.path.join(files, "streams.swf"))
    with open(os.path.join(files, "numbers.bin"), "wb") as f:
        f.write(struct.pack("<Hid?H", 0x1234, -5, 2.5, True, 2) + "\u00e9".encode() + struct.pack(">H", 0xBEEF))
    server = subprocess.Popen([sys.executable, http_server, "--root", files], stdout=subprocess.PIPE)
    try:
        port = int(server.stdout.readline())
        p = subprocess.run([runner, "http://127.0.0.1:%d/files/streams.swf" % port, "--net", "--frames", "60"],
                           capture_output=True, timeout=300)
    finally:
        server.kill()
        server.wait()
    if p.returncode != 0:
        print("vindle-run Streams: status %d\n%s" % (p.returncode, p.stderr.decode("utf-8", "replace")))
        return 1
    return 1 if differs("Streams", p.stdout.decode("utf-8", "replace").splitlines(),
                        read_lines(os.path.join(source_dir, "Streams.expected"))) else 0


def files(runner, source_dir, out):
    movie = compile_program(source_dir, out, "Files", 11, 30)
    picked = os.path.join(out, "picked.txt")
    saved = os.path.join(out, "saved.txt")
    with open(picked, "wb") as f:
        f.write(b"abc!")
    if os.path.exists(saved):
        os.remove(saved)
    p = subprocess.run([runner, movie, "--frames", "10", "--pick", picked, "--save-as", saved],
                       capture_output=True, timeout=300)
    if p.returncode != 0:
        print("vindle-run Files: status %d\n%s" % (p.returncode, p.stderr.decode("utf-8", "replace")))
        return 1
    status = 0
    if differs("Files", p.stdout.decode("utf-8", "replace").splitlines(),
               read_lines(os.path.join(source_dir, "Files.expected"))):
        status = 1
    try:
        with open(saved, "rb") as f:
            got = f.read()
    except OSError as e:
        got = str(e).encode()
    if got != "saved \u00e9".encode():
        print("the saved file holds %r" % got)
        status = 1
    return status


def shared_objects(runner, lso_dump, source_dir, out):
    movie = compile_program(source_dir, out, "SharedObjects", 10, 24)
    storage = os.path.join(out, "storage")
    shutil.rmtree(storage, ignore_errors=True)
    got = []
    for run in (1, 2):
        got.append("--- run %d" % run)
        p = subprocess.run([runner, os.path.basename(movie), "--frames", "1", "--storage", storage],
                           cwd=out, capture_output=True, timeout=300)
        if p.returncode != 0:
            print("vindle-run SharedObjects: status %d\n%s" % (p.returncode, p.stderr.decode("utf-8", "replace")))
            return 1
        got += p.stdout.decode("utf-8", "replace").splitlines()
    files = []
    for root, _, names in os.walk(storage):
        files += [os.path.join(root, n) for n in names if n == "hiscore.sol"]
    if len(files) != 1:
        print("expected one hiscore.sol under %s, found %r" % (storage, files))
        return 1
    got.append("--- " + os.path.relpath(files[0], storage).replace(os.sep, "/").split("/", 1)[0] + " hiscore.sol")
    p = subprocess.run([lso_dump, files[0]], capture_output=True, timeout=60)
    # The elements follow the data object's enumeration order, which is not fixed.
    dump = p.stdout.decode("utf-8", "replace").splitlines()
    got += [l for l in dump if not l.startswith("Element ")] + sorted(l for l in dump if l.startswith("Element "))
    return 1 if differs("SharedObjects", got, read_lines(os.path.join(source_dir, "SharedObjects.expected"))) else 0


if __name__ == "__main__":
    sys.exit(main())
