#!/usr/bin/env python3
"""Loopback HTTP server for the network backend's tests.

Listens on 127.0.0.1 on a free port and prints the port on its first line.
With "--tls CERT KEY" it speaks HTTPS with that certificate; with "--root DIR"
/files/NAME serves the file NAME of DIR (with Cache-Control: max-age=600 and an
ETag, answering 304 to a matching If-None-Match). "--port N" listens on port N,
"--bind ADDRESS" on that loopback address. "--record DIR" writes each POST into
DIR as post-K.headers (the request line and "name: value" header lines) and
post-K.body, K counting from 1; the files of a request are complete before its
answer is sent.
Paths:
  /status/N                 answers status N with the body "status N"
  /status/N?n=LEN           the same with LEN pattern bytes (i % 251) as the body
  /reset                    the connection is reset (closed with SO_LINGER 0) unanswered
  /upload                   "ok" (the usual target of recorded POSTs)
  /redirect?to=URL&code=N   redirects (default 302) to URL
  /echo                     the request as text: method, then "name: value" per
                            header in arrival order, then an empty line and the body
  /chunked?parts=a,b,c&delay=S  the parts in chunked transfer coding, after S seconds
  /unsized?n=N              N bytes, no length, the connection closed at the end
  /short                    announces 100 bytes, sends 10 and closes
  /type?ct=TEXT             body "x" with that content-type
  /set-cookie?c=TEXT        sets the cookie TEXT
  /bytes?n=N                N bytes of the pattern i % 251, with a length
  /once-slow/NAME?key=K&delay=S  the first request of key K answers "slow" after
                            S seconds, later ones "fast" at once
  /stall/NAME?key=K&n=N&at=A&pause=S&etag=E&etag2=F
                            N pattern bytes with a length (and ETag E when given);
                            the first request of key K stops for S seconds after
                            A bytes; later ones carry ETag F instead when given
                            ("none": no ETag)
  /zeros?n=N                N zero bytes with a length, written 1 MiB at a time
  /once-drop/NAME?key=K     the first request of key K gets its connection
                            closed unanswered, later ones "ok"
  /kept/NAME?n=N&swf=1&cc=C&etag=E&lm=L&expires=S&age=A&vary=V&cookie=1&ct=T&pragma=P&delay=S
                            N pattern bytes (after "FWS" and a version byte with
                            swf=1) with those headers: Cache-Control C, ETag E,
                            Last-Modified L, Expires S seconds after the Date
                            header (both written by email.utils), Age A, Vary V,
                            a Set-Cookie, Content-Type T, Pragma P; after S
                            seconds. A request whose If-None-Match is E or
                            whose If-Modified-Since is L gets 304 with the same
                            caching headers. zeros=1: zero bytes instead of the pattern.
  /count/NAME               "R M": requests of /kept/NAME so far and how many got 304
"""
import email.utils
import http.server
import itertools
import socket
import socketserver
import os
import struct
import sys
import threading
import time
import urllib.parse


ROOT = None
RECORD = None
POSTS = itertools.count(1)
COUNTS = {}
SEEN = set()
SEEN_LOCK = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    disable_nagle_algorithm = True

    def log_message(self, *args):
        pass

    def send_body(self, status, body, headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def handle_any(self):
        url = urllib.parse.urlsplit(self.path)
        q = dict(urllib.parse.parse_qsl(url.query, keep_blank_values=True))
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        path = url.path
        if RECORD and self.command == "POST":
            with SEEN_LOCK:
                k = next(POSTS)
            lines = [self.command + " " + self.path] + [f"{n}: {v}" for n, v in self.headers.items()]
            with open(os.path.join(RECORD, "post-%d.body" % k), "wb") as f:
                f.write(body)
            with open(os.path.join(RECORD, "post-%d.headers" % k), "w", encoding="latin-1") as f:
                f.write("\n".join(lines) + "\n")
        if path == "/reset":
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.close_connection = True
            return
        if path == "/upload":
            self.send_body(200, b"ok")
            return
        if path.startswith("/status/"):
            code = int(path[len("/status/"):])
            payload = b"" if code in (204, 304) else f"status {code}".encode()
            if "n" in q:
                payload = bytes(i % 251 for i in range(int(q["n"])))
            if code in (204, 304):
                self.send_response(code)
                self.end_headers()
            else:
                self.send_body(code, payload)
        elif path == "/redirect":
            self.send_body(int(q.get("code", "302")), b"moved", [("Location", q["to"])])
        elif path == "/echo":
            lines = [self.command + " " + self.path]
            for name, value in self.headers.items():
                lines.append(f"{name}: {value}")
            text = ("\n".join(lines) + "\n\n").encode("latin-1") + body
            self.send_body(200, text, [("Content-Type", "text/plain")])
        elif path == "/chunked":
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            time.sleep(float(q.get("delay", "0")))
            for part in q.get("parts", "").split(","):
                data = part.encode()
                self.wfile.write(b"%x\r\n%s\r\n" % (len(data), data))
                self.wfile.flush()
            self.wfile.write(b"0\r\n\r\n")
        elif path == "/unsized":
            n = int(q.get("n", "0"))
            self.send_response(200)
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(bytes(i % 251 for i in range(n)))
            self.close_connection = True
        elif path == "/short":
            self.send_response(200)
            self.send_header("Content-Length", "100")
            self.end_headers()
            self.wfile.write(b"0123456789")
            self.wfile.flush()
            self.close_connection = True
        elif path == "/type":
            self.send_body(200, b"x", [("Content-Type", q.get("ct", ""))])
        elif path == "/set-cookie":
            self.send_body(200, b"ok", [("Set-Cookie", q["c"])])
        elif path.startswith("/files/") and ROOT:
            name = os.path.basename(urllib.parse.unquote(path[len("/files/"):]))
            try:
                with open(os.path.join(ROOT, name), "rb") as f:
                    data = f.read()
                    st = os.fstat(f.fileno())
            except OSError:
                self.send_body(404, b"no such file")
            else:
                etag = '"%x-%x"' % (st.st_size, int(st.st_mtime))
                headers = [("Cache-Control", "max-age=600"), ("ETag", etag)]
                if self.headers.get("If-None-Match") == etag:
                    self.send_response(304)
                    for h, v in headers:
                        self.send_header(h, v)
                    self.end_headers()
                else:
                    self.send_body(200, data, [("Content-Type", "application/x-shockwave-flash")] + headers)
        elif path == "/zeros":
            n = int(q["n"])
            self.send_response(200)
            self.send_header("Content-Length", str(n))
            self.end_headers()
            block = bytes(1 << 20)
            while n > 0:
                self.wfile.write(block[: min(n, len(block))])
                n -= min(n, len(block))
        elif path.startswith("/stall/"):
            with SEEN_LOCK:
                first = q["key"] not in SEEN
                SEEN.add(q["key"])
            n = int(q["n"])
            body = bytes(i % 251 for i in range(n))
            etag = q.get("etag") if first else q.get("etag2", q.get("etag"))
            self.send_response(200)
            self.send_header("Content-Length", str(n))
            if etag and etag != "none":
                self.send_header("ETag", '"%s"' % etag)
            self.end_headers()
            if first:
                at = int(q.get("at", "0"))
                self.wfile.write(body[:at])
                self.wfile.flush()
                time.sleep(float(q.get("pause", "0")))
                body = body[at:]
            try:
                self.wfile.write(body)
            except OSError:
                self.close_connection = True
        elif path.startswith("/once-slow/") or path.startswith("/once-drop/"):
            with SEEN_LOCK:
                first = q["key"] not in SEEN
                SEEN.add(q["key"])
            if path.startswith("/once-slow/"):
                if first:
                    time.sleep(float(q.get("delay", "1")))
                self.send_body(200, b"slow" if first else b"fast")
            elif first:
                self.close_connection = True
            else:
                self.send_body(200, b"ok")
        elif path.startswith("/kept/"):
            name = path[len("/kept/"):]
            time.sleep(float(q.get("delay", "0")))
            n = int(q.get("n", "100"))
            body = bytes(n) if q.get("zeros") == "1" else bytes(i % 251 for i in range(n))
            if q.get("swf") == "1":
                body = (b"FWS\x0a" + body[4:])[:n]
            now = time.time()
            headers = [("Date", email.utils.formatdate(now, usegmt=True))]
            for key, header in (("cc", "Cache-Control"), ("etag", "ETag"), ("lm", "Last-Modified"),
                                ("age", "Age"), ("vary", "Vary"), ("ct", "Content-Type"), ("pragma", "Pragma")):
                if key in q:
                    headers.append((header, q[key]))
            if "expires" in q:
                headers.append(("Expires", email.utils.formatdate(now + float(q["expires"]), usegmt=True)))
            if q.get("cookie") == "1":
                headers.append(("Set-Cookie", "account=1"))
            match = ("etag" in q and self.headers.get("If-None-Match") == q["etag"]) or \
                    ("lm" in q and self.headers.get("If-Modified-Since") == q["lm"])
            with SEEN_LOCK:
                counts = COUNTS.setdefault(name, [0, 0])
                counts[0] += 1
                if match:
                    counts[1] += 1
            if match:
                self.send_response(304)
                for h, v in headers:
                    if h != "Content-Type":
                        self.send_header(h, v)
                self.end_headers()
            else:
                self.send_body(200, body, headers)
        elif path.startswith("/count/"):
            with SEEN_LOCK:
                counts = COUNTS.get(path[len("/count/"):], [0, 0])
            self.send_body(200, f"{counts[0]} {counts[1]}".encode())
        elif path == "/bytes":
            n = int(q.get("n", "0"))
            data = bytes(i % 251 for i in range(n))
            piece = int(q.get("piece", "0"))
            if piece <= 0:
                self.send_body(200, data)
            else:
                # The stated length, then the body in small writes, each sent
                # at once, with a pause now and then so they arrive apart.
                self.send_response(200)
                self.send_header("Content-Length", str(n))
                self.end_headers()
                self.wfile.flush()
                for k, at in enumerate(range(0, n, piece)):
                    self.wfile.write(data[at : at + piece])
                    self.wfile.flush()
                    if k % 50 == 49:
                        time.sleep(0.002)
        else:
            self.send_body(404, b"no such path")

    do_GET = handle_any
    do_POST = handle_any


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        pass  # clients that hang up early are part of the tests


def exit_with_parent():
    """Ends the server once the process that started it is gone: a test or a
    benchmark that crashed would otherwise leave it running, holding the output
    pipes a runner waits on."""
    parent = os.getppid()
    if parent == 1:
        return

    def watch():
        while os.getppid() == parent:
            time.sleep(0.5)
        os._exit(0)

    threading.Thread(target=watch, daemon=True).start()


def main():
    global ROOT, RECORD
    exit_with_parent()
    port = 0
    address = "127.0.0.1"
    # Options that combine with the others come first, in any order.
    while len(sys.argv) >= 3 and sys.argv[1] in ("--port", "--bind", "--record"):
        if sys.argv[1] == "--port":
            port = int(sys.argv[2])
        elif sys.argv[1] == "--bind":
            address = sys.argv[2]
            if not address.startswith("127.") and address != "localhost":
                sys.exit("--bind takes a loopback address")
        else:
            RECORD = sys.argv[2]
            os.makedirs(RECORD, exist_ok=True)
        del sys.argv[1:3]
    server = Server((address, port), Handler)
    if len(sys.argv) == 3 and sys.argv[1] == "--root":
        ROOT = sys.argv[2]
    if len(sys.argv) == 4 and sys.argv[1] == "--tls":
        import ssl
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[2], sys.argv[3])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
