#!/usr/bin/env python3
"""tool_server: runs the Python test tools of this folder for one test process.

A test that assembles many small sources would otherwise start a Python
interpreter for each one, and that start-up is most of what such a test costs.
The test process starts this server once and sends it one request at a time;
each request runs the tool's `main()` as a fresh run of the script would: the
tool's source is executed anew into a fresh namespace for every request (so no
state of one run reaches the next), with `sys.argv`, standard output and
standard error of its own.

Protocol (binary, over standard input and output):
  request:  "<tool>\\t<arguments>\\t<source length>\\n" then the source bytes
            (the arguments as they would follow the source file on a command line)
  response: "<exit status> <output length> <error length>\\n" then the output
            bytes and the error text
The server ends when its standard input does.
"""
import builtins
import io
import os
import shlex
import sys
import tempfile
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

_compiled = {}


def tool_code(name):
    code = _compiled.get(name)
    if code is None:
        if "/" in name or name.startswith("."):
            raise ValueError(f"not a tool of this folder: {name}")
        path = os.path.join(HERE, name)
        with open(path, encoding="utf-8") as f:
            code = compile(f.read(), path, "exec")
        _compiled[name] = code
    return code


class Capture(io.TextIOWrapper):
    def __init__(self):
        super().__init__(io.BytesIO(), encoding="utf-8", errors="backslashreplace", write_through=True)

    def getbytes(self):
        self.flush()
        return self.buffer.getvalue()


def run_one(name, args, source_path):
    out, err = Capture(), Capture()

    def open_for_tool(file, mode="r", *rest, **kw):
        # "-o /dev/stdout" must land in this run's output, not in the protocol.
        if file == "/dev/stdout" and ("w" in mode or "a" in mode):
            return _Unclosed(out.buffer if "b" in mode else out)
        return builtins.open(file, mode, *rest, **kw)

    saved = sys.argv, sys.stdout, sys.stderr, list(sys.path)
    sys.argv = [os.path.join(HERE, name), source_path] + args
    sys.stdout, sys.stderr = out, err
    status = 0
    try:
        ns = {"__name__": "__tool__", "__file__": os.path.join(HERE, name), "__builtins__": builtins,
              "open": open_for_tool}
        exec(tool_code(name), ns)
        result = ns["main"]()
        status = result if isinstance(result, int) else 0
    except SystemExit as e:
        if e.code is None:
            status = 0
        elif isinstance(e.code, int):
            status = e.code
        else:
            print(e.code, file=err)
            status = 1
    except BaseException:  # an uncaught error ends a tool's run with status 1
        traceback.print_exc(file=err)
        status = 1
    finally:
        sys.argv, sys.stdout, sys.stderr, sys.path[:] = saved
    return status, out.getbytes(), err.getbytes()


class _Unclosed:
    """A stream the tool may close without closing the capture under it."""

    def __init__(self, stream):
        self._s = stream

    def write(self, data):
        return self._s.write(data)

    def flush(self):
        self._s.flush()

    def close(self):
        self._s.flush()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def main():
    rd, wr = sys.stdin.buffer, sys.stdout.buffer
    fd, source_path = tempfile.mkstemp(prefix="tool-server-")
    os.close(fd)
    try:
        while True:
            header = rd.readline()
            if not header:
                return 0
            name, args, size = header.decode("utf-8").rstrip("\n").split("\t")
            source = rd.read(int(size))
            with builtins.open(source_path, "wb") as f:
                f.write(source)
            status, out, err = run_one(name, shlex.split(args), source_path)
            wr.write(f"{status} {len(out)} {len(err)}\n".encode())
            wr.write(out)
            wr.write(err)
            wr.flush()
    finally:
        os.unlink(source_path)


if __name__ == "__main__":
    sys.exit(main())
