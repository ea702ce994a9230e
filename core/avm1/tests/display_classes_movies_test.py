#!/usr/bin/env python3
"""Movies of the colour, transform, filter and bitmap classes played by vindle-run.

Each case is a JavaScript-subset program compiled by js2avm1 into a movie whose
root holds one clip, "clip" (a sprite around a 20 x 20 pixel shape, at depth 1),
and whose trace lines after one frame must equal the expected ones.

Usage: display_classes_movies_test.py VINDLE_RUN JS2AVM1 AVM1ASM OUT_DIR
"""
import os
import struct
import subprocess
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "tools"))
from swf_writer import tag  # noqa: E402

PRELUDE = """.shape 1
.sprite 2 1 {
  .place 1 1 "sh"
}
.place 2 1 "clip"
"""

CASES = [
    # ---- Color
    ("color_rgb_keeps_alpha", 8, """
        var c = new Color(clip);
        c.setTransform({aa: 50});
        c.setRGB(0xFF0000);
        trace(c.getRGB());
        var t = c.getTransform();
        trace(t.ra + " " + t.aa + " " + t.rb + " " + t.gb);
        """, ["16711680", "0 50 255 0"]),
    ("color_set_transform_only_given", 8, """
        var c = new Color(clip);
        c.setTransform({ra: 50});
        var t = c.getTransform();
        trace(t.ra + " " + t.ga + " " + t.ba + " " + t.aa + " " + t.rb);
        c.setTransform({ra: 500});
        trace(c.getTransform().ra);
        c.setTransform({ra: 20000});
        trace(c.getTransform().ra);
        """, ["50 100 100 100 0", "500", "-5600"]),
    ("color_rgb_sign", 8, """
        var c = new Color(clip);
        c.setRGB(0x123456);
        trace(c.getRGB());
        c.setTransform({gb: -1});
        trace(c.getRGB());
        c.setTransform({gb: 0, rb: -1});
        trace(c.getRGB());
        """, ["1193046", "-170", "-65450"]),
    ("color_no_target", 8, """
        var c = new Color();
        trace(c.getRGB());
        trace(c.getTransform());
        var d = new Color("nothing");
        trace(d.getRGB());
        trace(typeof Color(clip));
        """, ["undefined", "undefined", "undefined", "undefined"]),
    ("color_target_by_path", 6, """
        var c = new Color("clip");
        c.setRGB(0x00FF00);
        trace(new Color(clip).getRGB());
        trace(c.target);
        """, ["65280", "clip"]),
    ("color_target_locked", 8, """
        var c = new Color(clip);
        c.target = "x";
        delete c.target;
        trace(c.target == clip);
        var n = 0;
        for (var k in c) n++;
        trace(n);
        """, ["true", "0"]),
    # ---- ColorTransform
    ("ct_construct", 8, """
        var ct = new flash.geom.ColorTransform();
        trace(ct);
        var five = new flash.geom.ColorTransform(2, 2, 2, 2, 9);
        trace(five.redMultiplier + " " + five.redOffset);
        var all = new flash.geom.ColorTransform(1, 2, 3, 4, 5, 6, 7, 8);
        trace(all);
        var copy = new flash.geom.ColorTransform(all);
        all.redMultiplier = 9;
        trace(copy.redMultiplier + " " + all.redMultiplier);
        """, ["(redMultiplier=1, greenMultiplier=1, blueMultiplier=1, alphaMultiplier=1, redOffset=0, greenOffset=0, blueOffset=0, alphaOffset=0)",
              "1 0",
              "(redMultiplier=1, greenMultiplier=2, blueMultiplier=3, alphaMultiplier=4, redOffset=5, greenOffset=6, blueOffset=7, alphaOffset=8)",
              "1 9"]),
    ("ct_accessors", 8, """
        var ct = new flash.geom.ColorTransform();
        ct.alphaOffset = "abc";
        trace(ct.alphaOffset);
        ct.greenMultiplier = -0.5;
        trace(ct.greenMultiplier);
        ct.rgb = 0x336699;
        trace(ct.rgb + " " + ct.redMultiplier + " " + ct.blueOffset + " " + ct.alphaMultiplier);
        ct.redOffset = -1;
        trace(ct.rgb);
        var plain = {};
        plain.f = ct.toString;
        trace(plain.f());
        """, ["NaN", "-0.5", "3368601 0 153 1", "4294928025",
              "(redMultiplier=undefined, greenMultiplier=undefined, blueMultiplier=undefined, alphaMultiplier=undefined, redOffset=undefined, greenOffset=undefined, blueOffset=undefined, alphaOffset=undefined)"]),
    ("ct_concat", 8, """
        var a = new flash.geom.ColorTransform(2, 1, 1, 1, 10, 0, 0, 0);
        var b = new flash.geom.ColorTransform(3, 1, 1, 1, 5, 0, 0, 0);
        a.concat(b);
        trace(a.redMultiplier + " " + a.redOffset);
        a.concat({});
        trace(a.redMultiplier);
        """, ["6 20", "6"]),
    # ---- Transform
    ("transform_matrix", 8, """
        var t = new flash.geom.Transform(clip);
        var m = t.matrix;
        trace(m.a + " " + m.d + " " + m.tx);
        t.matrix = new flash.geom.Matrix(2, 0, 0, 2, 15, 25);
        trace(clip._x + " " + clip._y + " " + clip._xscale);
        t.matrix = {a: 1, b: 0, c: 0, d: 1, tx: 0};
        trace(clip._x);
        trace(t.matrix.tx + " " + t.concatenatedMatrix.a);
        """, ["1 1 0", "15 25 200", "15", "15 2"]),
    ("transform_color", 8, """
        var t = new flash.geom.Transform(clip);
        t.colorTransform = new flash.geom.ColorTransform(0.5, 1, 1, 1, 10, 0, 0, 0);
        trace(t.colorTransform.redMultiplier + " " + t.colorTransform.redOffset);
        var r = new flash.geom.Transform(_root);
        r.colorTransform = new flash.geom.ColorTransform(0.5, 1, 1, 1, 4, 0, 0, 0);
        var cc = t.concatenatedColorTransform;
        trace(cc.redMultiplier + " " + cc.redOffset);
        t.colorTransform = {redMultiplier: 3};
        trace(t.colorTransform.redMultiplier);
        """, ["0.5 10", "0.25 9", "0.5"]),
    ("transform_bounds", 8, """
        var t = new flash.geom.Transform(clip);
        t.matrix = new flash.geom.Matrix(2, 0, 0, 2, 15, 25);
        var b = t.pixelBounds;
        trace(b.x + " " + b.y + " " + b.width + " " + b.height);
        """, ["15 25 40 40"]),
    ("transform_without_clip", 8, """
        var none = new flash.geom.Transform();
        trace(typeof none + " " + none.matrix);
        var other = new flash.geom.Transform({});
        trace(other.matrix + " " + other.colorTransform + " " + other.pixelBounds);
        trace(flash.geom.Transform(clip));
        var f = ASnative(1106, 101);
        var t = new flash.geom.Transform(clip);
        trace(f.call(t).a);
        """, ["object undefined", "undefined undefined undefined", "undefined", "1"]),
    # A Transform follows its path: the copy removed, then another copy there.
    ("transform_follows_path", 8, [
        ("asm", 'push "clip", "copy", 16389\nclonesprite'),
        ("js", """
            var t = new flash.geom.Transform(copy);
            trace(t.matrix.a);
            """),
        ("asm", 'push "copy"\nremovesprite'),
        ("js", """
            trace(t.matrix + " " + t.pixelBounds + " " + t.colorTransform);
            """),
        ("asm", 'push "clip", "copy", 16390\nclonesprite'),
        ("js", """
            t.matrix = new flash.geom.Matrix(3, 0, 0, 3, 0, 0);
            trace(copy._xscale);
            """),
        ], ["1", "undefined undefined undefined", "300"]),
    ("transform_hidden_before_8", 7, """
        var t = new flash.geom.Transform(clip);
        trace(t.matrix);
        """, ["undefined"]),
    # ---- BitmapData in a movie: the geometry classes of the globals movie, draw
    # by path, library bitmaps ("pic": 2 x 1, red then blue; "broken": not zlib).
    ("bitmap_in_movie", 8, """
        var b = new flash.display.BitmapData(4, 3, false, 0xFF0000);
        trace(b.rectangle);
        b.setPixel(3, 2, 0x00FF00);
        trace(b.getColorBoundsRect(0xFFFFFFFF, 0xFFFF0000));
        trace(b.getColorBoundsRect(0xFFFFFFFF, 0xFFFF0000, false));
        trace(b.draw("_root.clip") + " " + b.draw(clip) + " " + b.draw("_root.nothing") + " " + b.draw(5));
        """, ["(x=0, y=0, w=4, h=3)", "(x=0, y=0, w=4, h=3)", "(x=3, y=2, w=1, h=1)", "0 0 -2 -2"]),
    ("bitmap_load", 8, """
        var BD = flash.display.BitmapData;
        var p = BD.loadBitmap("pic");
        trace(p.width + " " + p.height + " " + p.transparent);
        trace(p.getPixel(0, 0).toString(16) + " " + p.getPixel(1, 0).toString(16));
        trace(BD.loadBitmap("PIC").width);
        trace(BD.loadBitmap("broken"));
        trace(BD.loadBitmap("missing"));
        trace(BD.loadBitmap("clipname"));
        function Sub() {}
        var s = BD.loadBitmap.call(Sub, "pic");
        trace(s.__proto__ === Sub.prototype);
        trace(p.__proto__ === BD.prototype);
        """, ["2 1 true", "ff0000 ff", "2", "undefined", "undefined", "undefined", "true", "true"]),
]


def library_tags():
    """DefineBitsLossless 10 ("pic") and 11 ("broken"), exported with the sprite."""
    pixels = bytes([0, 255, 0, 0, 0, 0, 0, 255])  # reserved, R, G, B per pixel
    pic = tag(20, struct.pack("<HBHH", 10, 5, 2, 1) + zlib.compress(pixels))
    broken = tag(20, struct.pack("<HBHH", 11, 5, 2, 1) + b"not a zlib stream")
    names = [(10, b"pic"), (11, b"broken"), (2, b"clipname")]
    export = tag(56, struct.pack("<H", len(names)) + b"".join(struct.pack("<H", i) + n + b"\0" for i, n in names))
    return pic + broken, export


def insert_library(swf):
    """Puts the bitmaps after the header and the exports before the first frame's end."""
    assert swf[:3] == b"FWS"
    nbits = swf[8] >> 3
    header = 8 + (5 + 4 * nbits + 7) // 8 + 4
    defs, export = library_tags()
    body = swf[header:]
    # Tags before the first frame's actions keep their place; the exports go
    # right before those actions, after the sprite they name.
    pos = 0
    while pos < len(body):
        code_len = struct.unpack_from("<H", body, pos)[0]
        code, length = code_len >> 6, code_len & 0x3F
        size = 2
        if length == 0x3F:
            length = struct.unpack_from("<I", body, pos + 2)[0]
            size = 6
        if code in (1, 12):  # ShowFrame, DoAction
            break
        pos += size + length
    out = swf[:header] + defs + body[:pos] + export + body[pos:]
    return out[:4] + struct.pack("<I", len(out)) + out[8:]


def compile_part(js2avm1, out_dir, name, version, source):
    js_path = os.path.join(out_dir, name + ".js")
    with open(js_path, "w", encoding="utf-8") as f:
        f.write(source)
    asm = subprocess.run([sys.executable, js2avm1, js_path, "--swf", str(version), "--asm"],
                         check=True, capture_output=True).stdout.decode()
    return asm.partition("\n")


def build_movie(js2avm1, avm1asm, out_dir, name, version, source):
    # A source is a program, or a list of ("js", program) and ("asm", lines) parts
    # run one after the other.
    parts = [("js", source)] if isinstance(source, str) else source
    first, rest = f".swf {version}", ""
    for i, (kind, text) in enumerate(parts):
        if kind == "asm":
            rest += text + "\n"
            continue
        first, _, body = compile_part(js2avm1, out_dir, f"{name}_{i}", version, text)
        rest += body
    asm_path = os.path.join(out_dir, name + ".asm")
    with open(asm_path, "w", encoding="utf-8") as f:
        f.write(first + "\n" + PRELUDE + rest)
    swf_path = os.path.join(out_dir, name + ".swf")
    subprocess.run([sys.executable, avm1asm, asm_path, "-o", swf_path], check=True)
    with open(swf_path, "rb") as f:
        swf = f.read()
    with open(swf_path, "wb") as f:
        f.write(insert_library(swf))
    return swf_path


def main():
    runner, js2avm1, avm1asm, out_dir = sys.argv[1:5]
    only = sys.argv[5] if len(sys.argv) > 5 else None
    os.makedirs(out_dir, exist_ok=True)
    failed = 0
    passed = 0
    for name, version, source, expected in CASES:
        if only and name != only:
            continue
        swf = build_movie(js2avm1, avm1asm, out_dir, name, version, source)
        r = subprocess.run([runner, swf, "--frames", "1", "--seed", "1"], capture_output=True, timeout=120)
        lines = r.stdout.decode().splitlines()
        if r.returncode != 0 or lines != expected:
            failed += 1
            print(f"FAIL {name} (exit {r.returncode})\n  expected {expected}\n  got      {lines}")
            if r.stderr:
                print("  stderr: " + r.stderr.decode()[-2000:])
        else:
            passed += 1
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
