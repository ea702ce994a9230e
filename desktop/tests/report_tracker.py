#!/usr/bin/env python3
"""A stand-in problem-report tracker over TLS on 127.0.0.1 for the tests.

    report_tracker.py CERT KEY STATE_DIR

Prints the port it listens on. Every POST is checked (method, path, headers,
the fourteen fields in their order with their JSON types and their limits
counted in characters as Python's len counts them) and the check is appended
to STATE_DIR/requests.jsonl. The answer comes from STATE_DIR/mode.json, read at
each request: {"status": 200, "reason": "OK", "body": "...", "head_delay": 0,
"body_delay": 0, "location": "..."}; without it the answer is 200 with
{"bugID": 4711}.
"""
import json
import os
import ssl
import sys
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

FIELDS = ["appID", "categoryID", "engineType", "engineVersion", "serverDesc", "gamechar", "emailAddress",
          "resolution", "shortDesc", "longDesc", "crashDesc", "problemName", "problemDesc", "deviceID"]
LIMITS = {"engineVersion": 50, "gamechar": 100, "resolution": 20, "shortDesc": 100, "longDesc": 1000,
          "crashDesc": 4000, "problemName": 50, "problemDesc": 1000}

cert, key, state = sys.argv[1], sys.argv[2], sys.argv[3]


def check(handler, body):
    errors = []
    if handler.path != "/api/crash/ReportNow":
        errors.append("path " + handler.path)
    agent = handler.headers.get("user-agent", "")
    if not agent.startswith("KelmoLauncher/"):
        errors.append("user-agent " + agent)
    if handler.headers.get("content-type") != "application/json":
        errors.append("content-type %s" % handler.headers.get("content-type"))
    pairs = []
    try:
        pairs = json.loads(body.decode("utf-8"), object_pairs_hook=lambda p: p)
    except Exception as e:  # noqa: BLE001 - any failure is a finding
        errors.append("not JSON: %s" % e)
    names = [k for k, _ in pairs] if isinstance(pairs, list) else []
    if names != FIELDS:
        errors.append("fields %s" % names)
    fields = dict(pairs) if isinstance(pairs, list) else {}
    for i, name in enumerate(FIELDS):
        if name not in fields:
            continue
        value = fields[name]
        if i < 3:
            if type(value) is not int:
                errors.append("%s is not a number" % name)
        elif type(value) is not str:
            errors.append("%s is not a string" % name)
        elif name in LIMITS and len(value) > LIMITS[name]:
            errors.append("%s has %d characters" % (name, len(value)))
    # Compact, UTF-8 and escaped as RFC 8259 asks: as Python writes it.
    if json.dumps(fields, ensure_ascii=False, separators=(",", ":")).encode("utf-8") != body:
        errors.append("not the compact form")
    return {"ok": not errors, "errors": errors, "fields": fields, "agent": agent}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_POST(self):
        length = int(self.headers.get("content-length", "0"))
        body = self.rfile.read(length)
        record = check(self, body)
        with open(os.path.join(state, "requests.jsonl"), "a", encoding="utf-8") as f:
            f.write(json.dumps(record) + "\n")
        mode = {"status": 200, "reason": "OK", "body": json.dumps({"bugID": 4711})}
        try:
            with open(os.path.join(state, "mode.json"), encoding="utf-8") as f:
                mode.update(json.load(f))
        except FileNotFoundError:
            pass
        time.sleep(mode.get("head_delay", 0))
        answer = mode["body"].encode("utf-8") * mode.get("repeat", 1)
        self.send_response(mode["status"], mode.get("reason"))
        self.send_header("content-type", mode.get("content_type", "application/json"))
        self.send_header("content-length", str(len(answer)))
        if "location" in mode:
            self.send_header("location", mode["location"])
        self.end_headers()
        self.wfile.flush()
        time.sleep(mode.get("body_delay", 0))
        try:
            self.wfile.write(answer)
        except (BrokenPipeError, ConnectionResetError):
            pass

    def do_GET(self):
        # A redirect's target: it must never be reached.
        with open(os.path.join(state, "gets.txt"), "a", encoding="utf-8") as f:
            f.write(self.path + "\n")
        self.send_response(200)
        self.send_header("content-length", "2")
        self.end_headers()
        self.wfile.write(b"{}")


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
