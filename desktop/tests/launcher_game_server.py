#!/usr/bin/env python3
"""Game pages on 127.0.0.1 for the launcher's page fetch and gateway check.
Every request is logged as "host path cookie" lines to LOG.
Usage: launcher_game_server.py PORT_FILE LOG"""
import http.server
import sys

PORT_FILE, LOG = sys.argv[1], sys.argv[2]


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def answer(self, status, ctype=None, body=b"", headers=()):
        self.send_response(status)
        if ctype:
            self.send_header("Content-Type", ctype)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def route(self):
        with open(LOG, "a") as log:
            log.write("%s %s %s\n" % (self.headers.get("Host"), self.path, self.headers.get("Cookie", "-")))
        port = self.server.server_address[1]
        p = self.path
        if p == "/page":
            self.answer(200, "text/html; charset=UTF-8",
                        b"<title>Quest - Play</title><embed src='game.swf' flashvars='a=1&amp;b=2' name='Quest - Main'>"
                        b"<script>function toggleSbS(){} var log = 'logs\\/log.swf';</script>")
        elif p == "/elsewhere":
            self.answer(302, headers=[("Location", "http://localhost:%d/landing/" % port)])
        elif p == "/same":
            self.answer(302, headers=[("Location", "/landing/")])
        elif p == "/landing/":
            self.answer(200, "text/html", b"<embed src='rel.swf'>")
        elif p == "/missing":
            self.answer(404, "text/html", b"no")
        elif p == "/flash":
            self.answer(200, "Application/X-Shockwave-Flash", b"FWS")
        elif p.startswith("/file.SWF"):
            self.answer(200, "application/octet-stream", b"FWS")
        elif p == "/plain":
            self.answer(200, "text/plain", b"nothing to play")
        elif p == "/gate":
            self.answer(302, headers=[("Location", "/cdn-cgi/access/login?redirect=x")])
        elif p == "/logout":
            self.answer(302, headers=[("Location", "/cdn-cgi/access/logout")])
        else:
            self.answer(404, "text/plain", b"?")

    do_GET = route
    do_HEAD = route


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
with open(PORT_FILE + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
import os
os.rename(PORT_FILE + ".tmp", PORT_FILE)
server.serve_forever()
