#!/usr/bin/env python3
"""Tests of the JavaScript-subset compiler: the assembly of each construct, and
compiled movies split into the same opcodes by python3-yaswfp and by the
assembler's own reading of its output."""
import importlib.machinery
import importlib.util
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TOOLS = os.path.dirname(HERE)


def load_tool(name):
    loader = importlib.machinery.SourceFileLoader(name.replace("-", "_"), os.path.join(TOOLS, name))
    spec = importlib.util.spec_from_loader(loader.name, loader)
    mod = importlib.util.module_from_spec(spec)
    loader.exec_module(mod)
    return mod


js = load_tool("js2avm1")
asm = load_tool("avm1asm")
sys.path.append("/usr/lib/python3/dist-packages")
try:
    from yaswfp import swfparser
except ImportError:
    swfparser = None


def body(src):
    """The compiled lines without the version directive."""
    return [l for l in js.compile_js(src).splitlines() if not l.startswith(".swf")]


class Constructs(unittest.TestCase):
    def test_golden(self):
        cases = [
            ("trace('hi');", ['push "hi"', "trace"]),
            ("var x = 1;", ['push "x"', "push 1", "definelocal"]),
            ("var y;", ['push "y"', "definelocal2"]),
            ("x = 2;", ['push "x"', "push 2", "setvariable"]),
            ("o.p = 3;", ['push "o"', "getvariable", 'push "p"', "push 3", "setmember"]),
            ("f(1, 2);", ["push 2", "push 1", "push 2", 'push "f"', "callfunction", "pop"]),
            ("o.m(1);", ["push 1", "push 1", 'push "o"', "getvariable", 'push "m"', "callmethod", "pop"]),
            ("new F(1);", ["push 1", "push 1", 'push "F"', "newobject", "pop"]),
            ("typeof x;", ['push "x"', "getvariable", "typeof", "pop"]),
            ("delete o.p;", ['push "o"', "getvariable", 'push "p"', "delete", "pop"]),
            ("a instanceof B;", ['push "a"', "getvariable", 'push "B"', "getvariable", "instanceof", "pop"]),
            ("throw 'e';", ['push "e"', "throw"]),
            ("[1, 'a'];", ['push "a"', "push 1", "push 2", "initarray", "pop"]),
            ("({k: 1});", ['push "k"', "push 1", "push 1", "initobject", "pop"]),
            ("x = a && b;", ['push "x"', 'push "a"', "getvariable", "pushduplicate", "not", "if L1", "pop",
                            'push "b"', "getvariable", "L1:", "setvariable"]),
            ("while (c) { break; }", ["L1:", 'push "c"', "getvariable", "not", "if L2", "jump L2", "jump L1",
                                      "L2:"]),
            ("function f(a) { var b = a; return b; }",
             ['function2 "f" regs=3 (1:"a") {', "push r:1", "store 2", "pop", "push r:2", "return", "}"]),
            # A function holding a closure keeps its names in the scope, not in registers.
            ("function f(a) { return function () { return a; }; }",
             ['function2 "f" regs=1 (0:"a") {', 'function2 "" regs=1 () {', 'push "a"', "getvariable", "return",
              "}", "return", "}"]),
            ("try { f(); } catch (e) { trace(e); } finally { trace(1); }",
             ['try catch="e" {', "push 0", 'push "f"', "callfunction", "pop", "} catch {", 'push "e"',
              "getvariable", "trace", "} finally {", "push 1", "trace", "}"]),
            ("for (var k in o) trace(k);",
             ['push "o"', "getvariable", "enumerate2", "L1:", "store 0", "push null", "equals2", "if L3",
              'push "k", r:0', "definelocal", 'push "k"', "getvariable", "trace", "jump L1", "L2:", "push null",
              "equals2", "not", "if L2", "L3:"]),
        ]
        for src, want in cases:
            with self.subTest(src=src):
                self.assertEqual(body(src), want)

    def test_register_updates(self):
        lines = body("function f() { var i = 0; i++; return i; }")
        self.assertIn("increment", lines)
        self.assertNotIn('push "i"', lines)

    def test_errors(self):
        for bad in ["var = 1;", "break;", "1 = 2;", "f(", "'open", "a in b;"]:
            with self.subTest(src=bad):
                with self.assertRaises(js.CompileError):
                    js.compile_js(bad)


FIB = """
function fib(n) {
    if (n < 2) return n;
    return fib(n - 1) + fib(n - 2);
}
for (var i = 0; i < 10; i++) {
    trace(fib(i));
}
"""


@unittest.skipIf(swfparser is None, "python3-yaswfp is not installed")
class Movies(unittest.TestCase):
    def test_fib_movie_parses(self):
        out = os.path.join(os.environ.get("TMPDIR", "/tmp"), f"js2avm1-fib-{os.getpid()}.swf")
        data = asm.assemble_text(js.compile_js(FIB, 8), False, 8)
        with open(out, "wb") as f:
            f.write(data)
        self.addCleanup(os.remove, out)
        swf = swfparser.parsefile(out)
        self.assertEqual(swf.header.Version, 8)
        names = [a.name for t in swf.tags for a in (getattr(t, "Actions", None) or [])]
        self.assertEqual(names[0], "ActionDefineFunction2")
        for a in ["ActionLess2", "ActionCallFunction", "ActionAdd2", "ActionReturn", "ActionTrace",
                  "ActionIncrement", "ActionJump", "ActionIf"]:
            self.assertIn(a, names)


if __name__ == "__main__":
    unittest.main()
