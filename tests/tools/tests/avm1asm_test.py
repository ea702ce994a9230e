#!/usr/bin/env python3
"""Golden tests of the AVM1 assembler: the bytes of each construct, and whole
movies split into tags and actions by an independent SWF reader (python3-yaswfp,
Debian's /usr/bin/python3) with the same opcodes."""
import importlib.machinery
import importlib.util
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TOOLS = os.path.dirname(HERE)


def load_tool(name):
    loader = importlib.machinery.SourceFileLoader(name, os.path.join(TOOLS, name))
    spec = importlib.util.spec_from_loader(name, loader)
    mod = importlib.util.module_from_spec(spec)
    loader.exec_module(mod)
    return mod


asm = load_tool("avm1asm")
sys.path.append("/usr/lib/python3/dist-packages")
try:
    from yaswfp import swfparser
except ImportError:  # the reader is a Debian package (python3-yaswfp)
    swfparser = None

GOLDEN = [
    ("pop", "17"),
    ("push 1", "96 05 00 07 01 00 00 00"),
    ("push 2.5", "96 09 00 06 00 00 04 40 00 00 00 00"),
    ("push f:1.5", "96 05 00 01 00 00 c0 3f"),
    ('push "ab"', "96 04 00 00 61 62 00"),
    ("push true, false, null, undefined", "96 06 00 05 01 05 00 02 03"),
    ("push r:3, c:1, c16:2, c:300", "96 0a 00 04 03 08 01 09 02 00 09 2c 01"),
    ('pool "a", "bc"', "88 07 00 02 00 61 00 62 63 00"),
    ("store 1", "87 01 00 01"),
    ("l:\njump l", "99 02 00 fb ff"),
    ("if l\nl:", "9d 02 00 00 00"),
    ("with {\n pop\n}", "94 02 00 01 00 17"),
    ('function "f" ("a") {\n pop\n}', "9b 08 00 66 00 01 00 61 00 01 00 17"),
    ('function2 "" regs=2 flags=this+global (1:"a") {\n}',
     "8e 0b 00 00 01 00 02 01 01 01 61 00 00 00"),
    ("try catch=r:2 {\n throw\n} catch {\n pop\n}", "8f 08 00 05 01 00 01 00 00 00 02 2a 17"),
    ('try {\n pop\n} finally {\n trace\n}', "8f 09 00 02 01 00 00 00 01 00 65 00 17 26"),
    ("raw 96 01", "96 01"),
    ("gotoframe 3", "81 02 00 03 00"),
    ('gotolabel "x"', "8c 02 00 78 00"),
    ("gotoframe2 1 5", "9f 03 00 03 05 00"),
    ("waitforframe2 2", "8d 01 00 02"),
    ("Add2\nTRACE", "47 26"),
]


def hexbytes(s):
    return bytes(int(x, 16) for x in s.split())


class Golden(unittest.TestCase):
    def test_constructs(self):
        for src, want in GOLDEN:
            with self.subTest(src=src):
                self.assertEqual(asm.assemble_text(src, True).hex(" "), hexbytes(want).hex(" "))

    def test_errors(self):
        for bad in ["bogus", "jump nowhere", "with {\n pop\n", 'push "open']:
            with self.subTest(src=bad):
                with self.assertRaises((asm.AsmError, KeyError, IndexError, ValueError)):
                    asm.assemble_text(bad, True)


def yaswfp_actions(path):
    swf = swfparser.parsefile(path)
    names, acts = [], []

    def walk(tags):
        for t in tags:
            names.append(t.name)
            for a in getattr(t, "Actions", None) or []:
                acts.append(a.name)
            if t.name == "DefineSprite":
                walk(t.ControlTags)

    walk(swf.tags)
    return swf, names, acts


@unittest.skipIf(swfparser is None, "python3-yaswfp is not installed")
class ReadBack(unittest.TestCase):
    def write(self, src, name):
        out = os.path.join(os.environ.get("TMPDIR", "/tmp"), f"avm1asm-{os.getpid()}-{name}.swf")
        with open(out, "wb") as f:
            f.write(asm.assemble_text(src, False))
        self.addCleanup(os.remove, out)
        return out

    def test_movie_tags_and_actions(self):
        src = 'push "hi"\ntrace\nl:\npush false\nif l\n.frame\npush 1\npop\n'
        swf, names, acts = yaswfp_actions(self.write(src, "simple"))
        self.assertEqual(swf.header.Version, 8)
        self.assertEqual(names, ["FileAttributes", "DoAction", "ShowFrame", "DoAction", "ShowFrame"])
        self.assertEqual(acts, ["ActionPush", "ActionTrace", "ActionPush", "ActionIf", "ActionPush", "ActionPop"])

    def test_fixture_movie(self):
        with open(os.path.join(TOOLS, "..", "..", "core", "avm1", "tests", "fixtures", "constructs.asm")) as f:
            src = f.read()
        swf, names, acts = yaswfp_actions(self.write(src, "constructs"))
        for tag in ["FileAttributes", "ScriptLimits", "FrameLabel", "DoAction", "DefineSprite", "PlaceObject2",
                    "DoInitAction", "ExportAssets", "ShowFrame"]:
            self.assertIn(tag, names)
        for a in ["ActionConstantPool", "ActionStoreRegister", "ActionDefineFunction", "ActionDefineFunction2",
                  "ActionWith", "ActionTry", "ActionGotoFrame", "ActionGetURL", "ActionGetURL2",
                  "ActionGotoFrame2", "ActionWaitForFrame", "ActionSetTarget", "ActionJump", "ActionIf"]:
            self.assertIn(a, acts)


if __name__ == "__main__":
    unittest.main()
