#!/usr/bin/env python3
"""A stand-in access gateway in front of a game on localhost: without its
cookie the game answers 302 to the gateway's login page; the login page's
button sets a Secure "CF_Authorization" cookie and sends the browser home.
Every request is logged as "method path cookie" lines to LOG.
Usage: launcher_gateway_server.py PORT LOG SAMPLE_SWF"""
import http.server
import sys

PORT, LOG = int(sys.argv[1]), sys.argv[2]
TOKEN = "CF_Authorization=signed-in-token"

LOGIN = b"""<!DOCTYPE html><html><head><title>Gateway login</title></head>
<body style="margin:0;background:#eee;font:24px sans-serif">
<button id="go" style="position:fixed;left:0;top:0;width:520px;height:300px;font-size:36px"
 onclick="location.href='/cdn-cgi/access/authorized'">Sign in</button>
<p style="position:fixed;top:320px">Gateway login</p>
<script>
// Roads the sign-in window must not take: a new window and a mail link.
window.open("https://example.com/sign-in-popup");
setTimeout(() => { location.href = "mailto:someone@example.com?subject=from-sign-in"; }, 200);
</script></body></html>"""

GAME = b"""<!DOCTYPE html><html><head><title>Gated Quest - Play</title></head>
<body><embed src="/sample.swf"></body></html>"""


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
        cookie = self.headers.get("Cookie", "-")
        with open(LOG, "a") as log:
            log.write("%s %s %s\n" % (self.command, self.path, cookie))
        p = self.path
        if p == "/game":
            if TOKEN in cookie:
                self.answer(200, "text/html; charset=UTF-8", GAME)
            else:
                self.answer(302, headers=[("Location", "/cdn-cgi/access/login?redirect_url=/game")])
        elif p.startswith("/cdn-cgi/access/login"):
            self.answer(200, "text/html; charset=UTF-8", LOGIN)
        elif p == "/cdn-cgi/access/authorized":
            self.answer(302, headers=[("Location", "/game"),
                                      ("Set-Cookie", TOKEN + "; Path=/; HttpOnly")])
        elif p == "/sample.swf":
            with open(sys.argv[3], "rb") as f:
                self.answer(200, "application/x-shockwave-flash", f.read())
        else:
            self.answer(404, "text/plain", b"?")

    do_GET = route
    do_HEAD = route


http.server.ThreadingHTTPServer(("127.0.0.1", PORT), Handler).serve_forever()
