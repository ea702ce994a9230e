#!/usr/bin/env python3
"""Serves a folder on 127.0.0.1 for the launcher tests; files without an
extension (the launcher page "/gamelauncher") are HTML.
Usage: launcher_page_server.py FOLDER PORT"""
import functools
import http.server
import sys


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map, "": "text/html",
                      ".swf": "application/x-shockwave-flash"}


handler = functools.partial(Handler, directory=sys.argv[1])
http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[2])), handler).serve_forever()
