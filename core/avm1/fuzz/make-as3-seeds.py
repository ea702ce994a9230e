#!/usr/bin/env python3
"""Writes the AS3 seeds of the player fuzz target into corpus/player/: Haxe
programs built as AS3 movies (haxe -swf, started without waiting for the
stage), and assembled movies whose root class is a MovieClip, a plain Object
(no Sprite: error 2023) or throws from its constructor, a DoAbc2 cut after its
flags, and a DoAbc of bytes that are no ABC.

    make-as3-seeds.py VINDLE_ABCASM
"""
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "tools"))
import swf_writer as sw  # noqa: E402

OUT = os.path.join(HERE, "corpus", "player")
PROGRAMS = os.path.join(ROOT, "tests", "tools", "tests", "haxediff")

CLASSES = """
.ns pub package ""
.ns disp package "flash.display"
.mn Object qname pub "Object"
.mn MovieClip qname disp "MovieClip"
.mn trace qname pub "trace"
.mn Root qname pub "Root"
.mn Boom qname pub "Boom"
.mn Plain qname pub "Plain"
.method sinit
.method rootInit
.method boomInit
.method plainInit
.method cinit
.class cRoot name=Root super=MovieClip iinit=rootInit cinit=cinit
.end
.class cBoom name=Boom super=MovieClip iinit=boomInit cinit=cinit
.end
.class cPlain name=Plain super=Object iinit=plainInit cinit=cinit
.end
.script init=sinit
    trait class Root id=1 class=cRoot
    trait class Boom id=2 class=cBoom
    trait class Plain id=3 class=cPlain
.end
.body sinit
    getlocal_0
    pushscope
    getlocal_0
    getlex MovieClip
    newclass cRoot
    initproperty Root
    getlocal_0
    getlex MovieClip
    newclass cBoom
    initproperty Boom
    getlocal_0
    getlex Object
    newclass cPlain
    initproperty Plain
    returnvoid
.end
.body rootInit
    getlocal_0
    pushscope
    getlocal_0
    constructsuper 0
    findpropstrict trace
    pushstring "root"
    callpropvoid trace 1
    returnvoid
.end
.body boomInit
    getlocal_0
    constructsuper 0
    pushstring "boom"
    throw
.end
.body plainInit
    getlocal_0
    constructsuper 0
    returnvoid
.end
.body cinit
    returnvoid
.end
"""


def main():
    abcasm = sys.argv[1]
    work = tempfile.mkdtemp(prefix="as3-seeds-")
    try:
        for name, version in (("Hello", "10"), ("Classes", "10"), ("Exceptions", "43"), ("Closures", "9")):
            shutil.copyfile(os.path.join(PROGRAMS, name + ".hx"), os.path.join(work, name + ".hx"))
            subprocess.run(["haxe", "-cp", work, "-main", name, "-swf",
                            os.path.join(OUT, "haxe-%s-as3.swf" % name.lower()), "-swf-version", version,
                            "-D", "dontWaitStage", "-D", "native_trace"], check=True)
        source = os.path.join(work, "classes.abcasm")
        with open(source, "w") as f:
            f.write(CLASSES)
        for cls, stem in (("Root", "as3-root-class"), ("Plain", "as3-root-not-sprite"),
                          ("Boom", "as3-root-throws")):
            subprocess.run([abcasm, source, "--swf", os.path.join(OUT, stem + ".swf"), "--swf-version", "10",
                            "--name", "frame1", "--symbol-class", cls], check=True)
        attributes = sw.tag(69, bytes([0x08, 0, 0, 0]))
        cut = attributes + sw.tag(82, bytes([1, 0, 0, 0])) + sw.tag(1) + sw.tag(0)
        with open(os.path.join(OUT, "as3-doabc2-cut.swf"), "wb") as f:
            f.write(sw.movie(10, cut, 550 * 20, 400 * 20, rate=24, frames=1))
        garbage = attributes + sw.tag(72, bytes([16, 0, 46, 0, 0x7f, 0xff, 0xff, 0xff, 0x0f, 3])) + sw.tag(1) + sw.tag(0)
        with open(os.path.join(OUT, "as3-doabc-garbage.swf"), "wb") as f:
            f.write(sw.movie(10, garbage, 550 * 20, 400 * 20, rate=24, frames=1))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
