#!/usr/bin/env python3
"""AVM1 NetConnection remoting through vindle-run --net against an HTTP server on
127.0.0.1 that speaks AMF with the independent model of lso/tests/amf_model.py:
the calls of one tick in one POST ("/1", "/2", "/3"), a later call in a POST of
its own ("/1" again), headers replaced ignoring case, reply targets routed to
responders or skipped, an HTML page (no callback), a 404 and an unreachable host
(an empty onStatus on the connection).

    remoting_loopback.py --vindle-run PATH --js2avm1 PATH --workdir DIR
"""
import argparse
import http.server
import os
import subprocess
import sys
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "lso", "tests"))
import amf_model  # noqa: E402

MOVIE = r"""
function R(n) {
    return {onResult: function (v) { trace(n + " result " + v); }, onStatus: function (v) { trace(n + " status " + v); }};
}
function S(n) {
    return function (i) { if (i == undefined) { trace(n + " status ()"); } else { trace(n + " status " + i.code); } };
}
var nc = new NetConnection(); nc.onStatus = S("nc");
nc.connect("http://127.0.0.1:PORT/gw");
nc.addHeader("Credentials", false, "a"); nc.addHeader("Other", false, 1); nc.addHeader("credentials", true, "b");
nc.call("svc.one", R("a"), 1, "x"); nc.call("svc.two", R("b")); nc.call("svc.three", R("c"));
var html = new NetConnection(); html.onStatus = S("html"); html.connect("http://127.0.0.1:PORT/html"); html.call("x", R("h"));
var missing = new NetConnection(); missing.onStatus = S("missing");
missing.connect("http://127.0.0.1:PORT/missing"); missing.call("x", R("m"));
var dead = new NetConnection(); dead.onStatus = S("dead"); dead.connect("http://127.0.0.1:DEAD/gw"); dead.call("x", R("z"));
var frames = 0;
_root.onEnterFrame = function () { frames = frames + 1; if (frames == 10) { nc.call("svc.four", R("d")); } };
"""

EXPECTED = {
    "a": ["b result second", "a status 7", "b result plus", "c result third", "d result fourth"],
    "missing": ["missing status ()"],
    "dead": ["dead status ()"],
}


def s(v):
    return ("str", v)


class Handler(http.server.BaseHTTPRequestHandler):
    posts = []
    lock = threading.Lock()

    def log_message(self, *args):
        pass

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        with Handler.lock:
            Handler.posts.append((self.path, self.headers.get("Content-Type"), body))
        if self.path == "/missing":
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if self.path == "/html":
            page = b"<html><body>Internal error</body></html>"
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", str(len(page)))
            self.end_headers()
            self.wfile.write(page)
            return
        version, headers, messages = amf_model.read_packet(body)
        if len(messages) == 3:
            reply = [("/2/onResult", s("second")), ("/1/onStatus", ("num", 7.0)), ("/0/onResult", s("zero")),
                     ("/-1/onResult", s("minus")), ("/9/onResult", s("nine")), ("/2/onresult", s("case")),
                     ("/+2/onResult", s("plus")), ("/3/onResult", s("third"))]
        else:
            reply = [("/1/onResult", s("fourth"))]
        out = amf_model.write_packet(0, [], [(t, "null", v) for t, v in reply])
        self.send_response(200)
        self.send_header("Content-Type", "application/x-amf")
        self.send_header("Content-Length", str(len(out)))
        self.end_headers()
        self.wfile.write(out)


def free_port():
    import socket
    with socket.socket() as so:
        so.bind(("127.0.0.1", 0))
        return so.getsockname()[1]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--vindle-run", required=True)
    ap.add_argument("--js2avm1", required=True)
    ap.add_argument("--workdir", required=True)
    a = ap.parse_args()
    a.vindle_run, a.js2avm1, a.workdir = map(os.path.abspath, (a.vindle_run, a.js2avm1, a.workdir))
    os.makedirs(a.workdir, exist_ok=True)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    port = server.server_address[1]
    js = os.path.join(a.workdir, "remoting.js")
    swf = os.path.join(a.workdir, "remoting.swf")
    with open(js, "w", encoding="utf-8") as f:
        f.write(MOVIE.replace("PORT", str(port)).replace("DEAD", str(free_port())))
    subprocess.run([sys.executable, a.js2avm1, js, "--swf", "8", "-o", swf], check=True)
    trace = os.path.join(a.workdir, "trace.txt")
    run = subprocess.run([a.vindle_run, swf, "--net", "--frames", "40", "--settle", "3000", "--trace", trace],
                         cwd=a.workdir, timeout=120)
    server.shutdown()
    lines = open(trace, encoding="utf-8").read().splitlines() if os.path.exists(trace) else []
    failures = []
    if run.returncode != 0:
        failures.append(f"vindle-run exited {run.returncode}")
    got = {
        "a": [l for l in lines if l.split(" ")[0] in ("a", "b", "c", "d")],
        "missing": [l for l in lines if l.startswith("missing")],
        "dead": [l for l in lines if l.startswith("dead")],
    }
    for k, want in EXPECTED.items():
        if got[k] != want:
            failures.append(f"{k}: traced {got[k]}, wanted {want}")
    if any(l.startswith("h ") or l.startswith("html") or l.startswith("nc") for l in lines):
        failures.append("the HTML page or the connection reported something: " + repr(lines))
    gw = [(ct, amf_model.read_packet(b)) for p, ct, b in Handler.posts if p == "/gw"]
    if len(gw) != 2:
        failures.append(f"{len(gw)} posts to /gw, wanted 2")
    else:
        (ct1, (v1, h1, m1)), (ct2, (v2, h2, m2)) = gw
        if ct1 != "application/x-amf" or v1 != 0:
            failures.append(f"first post: content type {ct1}, version {v1}")
        if [(t, r) for t, r, _ in m1] != [("svc.one", "/1"), ("svc.two", "/2"), ("svc.three", "/3")]:
            failures.append(f"first batch {m1}")
        if m1[0][2] != ("strict", [("num", 1.0), ("str", "x")]) or m1[1][2] != ("strict", []):
            failures.append(f"first batch arguments {m1}")
        if [(t, r) for t, r, _ in m2] != [("svc.four", "/1")]:
            failures.append(f"second batch {m2}")
        for h in (h1, h2):
            if h != [("Other", False, ("num", 1.0)), ("credentials", True, ("str", "b"))]:
                failures.append(f"headers {h}")
    print("traced:", lines)
    for f in failures:
        print("FAIL:", f)
    print("0 passed, 1 failed" if failures else "1 passed, 0 failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
