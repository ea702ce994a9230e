#!/usr/bin/env python3
"""An AVM1 XMLSocket movie against a TCP server of its own on 127.0.0.1 (asyncio),
played by vindle-run --net: framing of what the server sends (a, zero, b | c,
zero, zero), the movie's zero-terminated messages echoed back, and the close by
the server.

    xml_socket_loopback.py --vindle-run PATH --js2avm1 PATH --workdir DIR
"""
import argparse
import asyncio
import os
import subprocess
import sys
import threading

MOVIE = r"""
var s = new XMLSocket();
s.onConnect = function (ok) { trace("connect " + ok); s.send("hello"); s.send(); s.send("\u00e9t\u00e9"); };
s.onData = function (m) { trace("data [" + m + "]"); if (m == "bye") { s.send("done"); } };
s.onClose = function () { trace("close"); };
s.connect("127.0.0.1", PORT);
"""

EXPECTED = ["connect true", "data [a]", "data [bc]", "data []", "data [hello]", "data [undefined]",
            "data [\u00e9t\u00e9]", "data [bye]", "close"]


class Server:
    def __init__(self):
        self.received = b""
        self.ready = threading.Event()
        self.port = None
        self.error = None

    async def session(self, reader, writer):
        try:
            writer.write(b"a\0b")
            await writer.drain()
            await asyncio.sleep(0.1)
            writer.write(b"c\0\0")
            await writer.drain()
            messages = []
            while len(messages) < 3:
                chunk = await asyncio.wait_for(reader.readuntil(b"\0"), 10)
                self.received += chunk
                messages.append(chunk)
            for m in messages:
                writer.write(m)
            writer.write(b"bye\0")
            await writer.drain()
            self.received += await asyncio.wait_for(reader.readuntil(b"\0"), 10)
        except Exception as e:  # reported by the main thread
            self.error = repr(e)
        finally:
            writer.close()

    async def main(self):
        server = await asyncio.start_server(self.session, "127.0.0.1", 0)
        self.port = server.sockets[0].getsockname()[1]
        self.ready.set()
        async with server:
            await asyncio.sleep(20)

    def run(self):
        asyncio.run(self.main())


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--vindle-run", required=True)
    ap.add_argument("--js2avm1", required=True)
    ap.add_argument("--workdir", required=True)
    a = ap.parse_args()
    a.vindle_run = os.path.abspath(a.vindle_run)
    a.js2avm1 = os.path.abspath(a.js2avm1)
    a.workdir = os.path.abspath(a.workdir)
    os.makedirs(a.workdir, exist_ok=True)
    server = Server()
    threading.Thread(target=server.run, daemon=True).start()
    if not server.ready.wait(10):
        print("the server did not start")
        return 1
    js = os.path.join(a.workdir, "chat.js")
    swf = os.path.join(a.workdir, "chat.swf")
    with open(js, "w", encoding="utf-8") as f:
        f.write(MOVIE.replace("PORT", str(server.port)))
    subprocess.run([sys.executable, a.js2avm1, js, "--swf", "8", "-o", swf], check=True)
    trace = os.path.join(a.workdir, "trace.txt")
    run = subprocess.run([a.vindle_run, swf, "--net", "--socket-allow", f"127.0.0.1:{server.port}", "--frames", "60",
                          "--trace", trace], cwd=a.workdir, timeout=120)
    lines = open(trace, encoding="utf-8").read().splitlines() if os.path.exists(trace) else []
    ok = run.returncode == 0 and lines == EXPECTED and server.error is None and \
        server.received == "hello\0undefined\0\u00e9t\u00e9\0done\0".encode("utf-8")
    print("traced:", lines)
    print("server received:", server.received, "error:", server.error)
    print("1 passed, 0 failed" if ok else "0 passed, 1 failed")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
