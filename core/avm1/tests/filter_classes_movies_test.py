#!/usr/bin/env python3
"""The AVM1 filter classes in compiled movies played by vindle-run.

1. Tables: programs compiled by js2avm1 (SWF 8, and 7 where the properties are
   hidden) whose trace lines after one frame must equal the expected ones.
2. The number rules: filter_rules_model.py's check programs at SWF 7 and 8.
3. Rendering: a movie whose clips get their filters from script draws the same
   pixels as one whose clips carry the same filters in PlaceObject3 records.

Usage: filter_classes_movies_test.py VINDLE_RUN JS2AVM1 AVM1ASM OUT_DIR [CASE]
"""
import os
import struct
import subprocess
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "tests", "tools"))
from swf_writer import movie as swf_movie, square_shape as square, tag, translate  # noqa: E402
import display_classes_movies_test as movies  # noqa: E402  (movie building with one clip)
import filter_rules_model  # noqa: E402

F = "flash.filters."

CASES = [
    ("blur_defaults_clamps", 8, f"""
        var f = new {F}BlurFilter();
        trace(f.blurX + " " + f.blurY + " " + f.quality);
        var g = new {F}BlurFilter(300, -5, 20);
        trace(g.blurX + " " + g.blurY + " " + g.quality);
        g.quality = 2.9; var q = g.quality; g.quality = -1; q += " " + g.quality;
        g.quality = 4294967297; trace(q + " " + g.quality);
        g.blurX = NaN; trace(g.blurX);
        trace((g instanceof {F}BlurFilter) + " " + (g instanceof {F}BitmapFilter));
        trace(typeof {F}BlurFilter(1, 2));
        """, ["4 4 1", "255 0 15", "2 0 1", "NaN", "true true", "undefined"]),
    ("nan_blur_by_class", 8, f"""
        var fs = [new {F}GlowFilter(), new {F}DropShadowFilter(), new {F}BevelFilter(),
                  new {F}GradientGlowFilter(), new {F}GradientBevelFilter()];
        var s = "";
        for (var i = 0; i < fs.length; i++) {{ fs[i].blurX = NaN; s += fs[i].blurX + " "; }}
        trace(s);
        """, ["NaN NaN NaN 0 0 "]),
    ("glow_defaults_strength_alpha_color", 8, f"""
        var g = new {F}GlowFilter();
        trace(g.color + " " + g.alpha + " " + g.blurX + " " + g.blurY + " " + g.strength + " " + g.quality + " " + g.inner + " " + g.knockout);
        g.strength = 1.999; var s = g.strength; g.strength = 1000; s += " " + g.strength;
        g.strength = NaN; trace(s + " " + g.strength);
        g.alpha = 0.5; trace(g.alpha == 127 / 255);
        g.color = -1; trace(g.color);
        g.alpha = 1; g.color = 0x12345678; trace((g.color == 0x345678) + " " + g.alpha);
        var h = new {F}GlowFilter(0x00FF00, 0.25, 3, 5, 4, 2, 1, "");
        trace(h.color + " " + (h.alpha == 63 / 255) + " " + h.blurX + " " + h.blurY + " " + h.strength + " " + h.quality + " " + h.inner + " " + h.knockout);
        """, ["16711680 1 6 6 2 1 false false", "1.99609375 255 0", "true", "16777215", "true 1",
              "65280 true 3 5 4 2 true false"]),
    ("drop_shadow_angles", 8, f"""
        var d = new {F}DropShadowFilter();
        trace((d.angle == 44.99999997722789) + " " + d.distance + " " + d.color + " " + d.alpha + " " + d.strength + " " + d.hideObject);
        d.angle = 405; var s = (d.angle == 45); d.angle = -90; s += " " + d.angle;
        d.angle = 30; trace(s + " " + (d.angle == 29.999999999999996));
        d.angle = Infinity; trace(d.angle);
        d.distance = -1e9; trace(d.distance);
        var e = new {F}DropShadowFilter(1, 2, 3, 0, 4, 5, 6, 7, true, "x", 0);
        trace(e.distance + " " + e.color + " " + e.alpha + " " + e.blurX + " " + e.blurY + " " + e.strength + " " + e.quality + " " + e.inner + " " + e.knockout + " " + e.hideObject);
        """, ["true 4 0 1 1 false", "true -90 true", "NaN", "-1000000000", "1 3 0 4 5 6 7 true true false"]),
    ("bevel_types", 8, f"""
        var b = new {F}BevelFilter();
        trace(b.type + " " + b.highlightColor + " " + b.highlightAlpha + " " + b.shadowColor + " " + b.shadowAlpha + " " + b.knockout);
        b.type = "INNER"; var s = b.type; b.type = undefined; s += " " + b.type;
        b.type = "outer"; s += " " + b.type; b.type = "inner"; trace(s + " " + b.type);
        var c = new {F}BevelFilter(0, 0, 0x010203, 0, 0x040506, 0.5, 1, 2, 3, 4, "full", true);
        trace(c.highlightColor + " " + c.highlightAlpha + " " + c.shadowColor + " " + (c.shadowAlpha == 127 / 255) + " " + c.blurX + " " + c.blurY + " " + c.strength + " " + c.quality + " " + c.type + " " + c.knockout);
        """, ["inner 16777215 1 0 1 false", "full full outer inner", "66051 0 263430 true 1 2 3 4 full true"]),
    ("gradient_lists", 8, f"""
        var g = new {F}GradientGlowFilter();
        trace(g.colors.length + " " + g.type + " " + g.distance + " " + g.blurX + " " + g.strength + " " + g.quality);
        g.colors = [0xFF0000, 0x0000FF];
        trace(g.colors + " | " + g.alphas + " | " + g.ratios);
        g.alphas = [1]; trace(g.alphas);
        g.ratios = [0]; trace(g.colors + " | " + g.alphas + " | " + g.ratios);
        var twenty = []; for (var i = 0; i < 20; i++) twenty.push(i);
        g.colors = twenty; trace(g.colors.length + " " + g.colors[15]);
        g.alphas = 5; trace(g.alphas.length + " " + g.alphas[0]);
        g.alphas = []; trace(g.alphas);
        g.colors = 5; trace(g.colors.length + " " + g.alphas.length + " " + g.ratios.length);
        g.colors = [1, 2, 3]; g.ratios = []; trace(g.colors.length + " " + g.alphas.length + " " + g.ratios.length);
        var holes = [7]; holes[2] = 9; holes.length = 3;
        g.colors = holes; trace(g.colors);
        g.colors = [1, 2]; g.alphas = [0.5, "x"]; trace((g.alphas[0] == 128 / 255) + " " + g.alphas[1]);
        g.ratios = [300, -4]; trace(g.ratios);
        """, ["0 inner 4 4 1 1", "16711680,255 | 0,0 | 0,0", "1,1", "16711680 | 1 | 0", "16 15", "16 1",
              "1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1", "0 0 0", "0 0 0", "7,0,9", "true 1", "255,0"]),
    ("gradient_slots_keep", 8, f"""
        var g = new {F}GradientBevelFilter(1, 2, [0x10, 0x20, 0x30], [0.2, 0.4, 1], [10, 20, 30], 3, 3, 2, 3, "outer", true);
        trace(g.ratios + " " + g.type + " " + g.knockout + " " + g.strength + " " + g.quality);
        g.colors = [0x10];
        g.colors = [1, 2, 3];
        trace(g.ratios + " " + (g.alphas[1] == 102 / 255));
        trace((g instanceof {F}GradientBevelFilter) + " " + (g.clone() instanceof {F}GradientBevelFilter));
        """, ["10,20,30 outer true 2 3", "10,20,30 true", "true true"]),
    ("convolution", 8, f"""
        var a = new {F}ConvolutionFilter(3, 3);
        trace(a.matrix + " " + a.divisor + " " + a.bias + " " + a.preserveAlpha + " " + a.clamp + " " + a.color + " " + a.alpha);
        trace(new {F}ConvolutionFilter(3, 3, [1, 1, 1, 1, 1, 1, 1, 1, 1]).divisor);
        trace(new {F}ConvolutionFilter().divisor + " " + new {F}ConvolutionFilter().matrix.length);
        trace(new {F}ConvolutionFilter(2, 2, [1, 2, 3, 4, 5, 6]).matrix);
        trace(new {F}ConvolutionFilter(2, 2, [1, 2], 5, 6).divisor + " " + new {F}ConvolutionFilter(1, 1, [0.5], 5, 6).bias);
        a.matrixX = 20; trace(a.matrixX + " " + a.matrix.length);
        var b = new {F}ConvolutionFilter(2, 2); b.matrix = [1, 2]; trace(b.matrix);
        var c = new {F}ConvolutionFilter(1, 1, [1], 1, 0, false, false, 0x123456);
        trace(c.color + " " + c.alpha + " " + c.preserveAlpha + " " + c.clamp);
        var d = new {F}ConvolutionFilter(1, 1, [1], 1, 0, false, false, 0x123456, 0.5);
        trace(d.alpha == 127 / 255);
        d.alpha = 7; trace(d.alpha);
        d.divisor = 0.1; trace(d.divisor == 0.10000000149011612);
        """, ["0,0,0,0,0,0,0,0,0 0 0 true true 0 0", "9", "1 0", "1,2,3,4,5,6", "5 6", "15 45", "1,2,0,0",
              "1193046 1 false false", "true", "1", "true"]),
    ("convolution_hostile_lists", 8, f"""
        var cf = new {F}ConvolutionFilter(3, 3);
        var sneaky = {{valueOf: function() {{ cf.matrix = [1]; cf.matrixX = 0; return 5; }}}};
        cf.matrix = [1, sneaky, 2, 3, 4, 5, 6, 7, 8, 9, 10];
        trace(cf.matrix);
        cf.matrixX = 3;
        cf.matrix = {{length: 1048577}};
        trace(cf.matrix.length);
        cf.matrix = {{length: 2147483647}};
        trace(cf.matrix.length);
        var g = new {F}GradientGlowFilter();
        var shrink = {{valueOf: function() {{ g.colors = []; g.ratios = []; return 0x00FF00; }}}};
        g.colors = [1, shrink, 3];
        trace(g.colors.length);
        g.colors = [1, 2, 3];
        var cut = {{valueOf: function() {{ g.colors = [4]; return 0.5; }}}};
        g.alphas = [1, cut, 1];
        trace(g.alphas.length);
        g.colors = [1, 2, 3];
        var cut2 = {{valueOf: function() {{ g.ratios = []; return 9; }}}};
        g.ratios = [cut2, 1, 2];
        trace(g.ratios.length);
        """, ["1,5,2,3,4,5,6,7,8", "9", "9", "0", "1", "0"]),
    ("color_matrix", 8, f"""
        var m = new {F}ColorMatrixFilter();
        trace(m.matrix);
        m.matrix = [1, 2, 3]; trace(m.matrix);
        m.matrix = 7; trace(m.matrix);
        m.matrix = [0.5]; m.matrix = null; trace(m.matrix[0] + " " + m.matrix[1]);
        var n = new {F}ColorMatrixFilter([0.1]); trace(n.matrix[0] == 0.10000000149011612);
        """, ["1,0,0,0,0,0,1,0,0,0,0,0,1,0,0,0,0,0,1,0",
              "1,2,3," + ",".join(["NaN"] * 17), ",".join(["NaN"] * 20), "0.5 NaN", "true"]),
    ("displacement_map", 8, f"""
        var d = new {F}DisplacementMapFilter();
        trace(d.mapBitmap + " " + d.mapPoint.x + " " + d.mapPoint.y + " " + d.componentX + " " + d.scaleX + " " + d.mode + " " + d.color + " " + d.alpha);
        d.componentX = 257; d.componentY = -1; trace(d.componentX + " " + d.componentY);
        d.scaleX = 1e6; d.scaleY = NaN; trace(d.scaleX + " " + d.scaleY);
        d.mode = "CLAMP"; var s = d.mode; d.mode = "color"; trace(s + " " + d.mode);
        d.mapPoint = {{x: 3.7, y: -2.2}}; trace(d.mapPoint.x + " " + d.mapPoint.y);
        d.mapPoint = {{x: 1}}; trace(d.mapPoint.x + " " + d.mapPoint.y);
        d.mapPoint = {{x: 1e10, y: 1}}; trace(d.mapPoint.x + " " + d.mapPoint.y);
        d.mapPoint = {{x: 5, y: 6}}; d.mapPoint = 4; trace(d.mapPoint.x + " " + d.mapPoint.y);
        var bd = new flash.display.BitmapData(4, 3);
        d.mapBitmap = bd; d.mapBitmap = null;
        trace(d.mapBitmap.width + " " + (d.mapBitmap == d.mapBitmap) + " " + (d.mapBitmap instanceof flash.display.BitmapData));
        var e = new {F}DisplacementMapFilter(bd, {{x: 2, y: 3}}, 1, 2, 3, 4, "ignore", 0xFF, 0.5);
        trace(e.mapBitmap.height + " " + e.mapPoint.x + " " + e.componentY + " " + e.scaleY + " " + e.mode + " " + e.color + " " + (e.alpha == 127 / 255));
        """, ["undefined 0 0 0 0 wrap 0 0", "257 -1", "65535 -65535", "wrap color", "3 -2", "0 0",
              "-2147483648 1", "0 0", "4 false true", "3 2 2 4 ignore 255 true"]),
    ("errors_and_this", 8, f"""
        var bad = {{valueOf: function() {{ throw "boom"; }}}};
        try {{ var x = new {F}BlurFilter(1, bad); trace("made"); }} catch (e) {{ trace("ctor " + e); }}
        var f = new {F}BlurFilter(1, 2);
        try {{ f.blurY = bad; }} catch (e) {{ trace("set " + e + " " + f.blurY); }}
        trace({F}BlurFilter.prototype.blurX);
        {F}BlurFilter.prototype.blurX = 9; trace({F}BlurFilter.prototype.blurX);
        var o = {{}}; o.get = ASnative(1102, 1); trace(o.get());
        o.make = ASnative(1108, 1000); o.make(1, 2, [0xABCDEF]);
        o.colors = ASnative(1108, 5); trace(o.colors());
        clip.filters = [o];
        trace(clip.filters[0] instanceof {F}GradientBevelFilter);
        o.make(9, 9, [1]); trace(o.colors());
        trace(ASnative(1102, 99)());
        var mp = {{x: bad, y: 2}};
        var d = new {F}DisplacementMapFilter();
        try {{ d.mapPoint = mp; }} catch (e) {{ trace("point " + e + " " + d.mapPoint.x + " " + d.mapPoint.y); }}
        """, ["ctor boom", "set boom 2", "undefined", "undefined", "undefined", "11259375", "true", "11259375",
              "undefined", "point boom -2147483648 2"]),
    ("clips_render_filters", 8, f"""
        var g = new {F}GlowFilter(0x00FF00, 1, 10, 10, 255, 3, true, false);
        clip.filters = [g, 3, new {F}BlurFilter(8.5, 2)];
        var back = clip.filters;
        trace(back.length + " " + back[0].strength + " " + back[0].inner + " " + back[1].blurX);
        g.blurX = 1; trace(clip.filters[0].blurX);
        var c = new {F}ConvolutionFilter(1, 1, [2]);
        var k = c.clone(); c.matrix = [3]; trace(k.matrix + " " + c.matrix);
        """, ["2 127.99609375 true 8.5", "10", "2 3"]),
    ("hidden_below_8", 7, """
        trace(typeof flash);
        var f = {}; f.make = ASnative(1102, 0); f.make(3, 7, 2);
        trace(f.blurX + " " + f.quality);
        var get = ASnative(1102, 1);
        trace(get.call(f) + " " + ASnative(1102, 5).call(f));
        var n = 0; for (var k in f) n++; trace(n);
        """, ["undefined", "undefined undefined", "3 2", "1"]),
    ("visible_in_8", 8, f"""
        var f = new {F}BlurFilter(3, 7, 2);
        var names = []; for (var k in f) names.push(k); names.sort(); trace(names);
        """, ["blurX,blurY,clone,quality"]),
]


# ---- rendering: script-set filters against PlaceObject3 records ----


def matrix(tx, ty):
    return translate(tx, ty, max(tx.bit_length(), ty.bit_length(), 1) + 1)


def fixed(v):
    return struct.pack("<i", int(v * 65536))


def fixed8(v):
    return struct.pack("<h", int(v * 256))


RAD45 = 45 * 0.017453292519943295

# (script expression, SWF filter records) pairs, one clip each.
RENDER = [
    (f"[new {F}BlurFilter(6, 4, 1)]", [bytes([1]) + fixed(6) + fixed(4) + bytes([1 << 3])]),
    (f"[new {F}GlowFilter(0xFFC800, 1, 6, 6, 2, 1)]",
     [bytes([2, 255, 200, 0, 255]) + fixed(6) + fixed(6) + fixed8(2) + bytes([0x21])]),
    (f"[new {F}DropShadowFilter(6, 45, 0, 0.8, 5, 5, 1, 1), new {F}BlurFilter(2, 2, 1)]",
     [bytes([0, 0, 0, 0, 204]) + fixed(5) + fixed(5) + fixed(RAD45) + fixed(6) + fixed8(1) + bytes([0x21]),
      bytes([1]) + fixed(2) + fixed(2) + bytes([1 << 3])]),
    (f"[new {F}BevelFilter(4, 45, 0xFFFFFF, 1, 0, 1, 4, 4, 1, 1, 'inner', false)]",
     # The highlight colour comes first in the record.
     [bytes([3, 255, 255, 255, 255, 0, 0, 0, 255]) + fixed(4) + fixed(4) + fixed(RAD45) + fixed(4) + fixed8(1)
      + bytes([0x80 | 0x20 | 1])]),
    (f"[new {F}ColorMatrixFilter([0.3, 0.6, 0.1, 0, 0, 0.3, 0.6, 0.1, 0, 0, 0.3, 0.6, 0.1, 0, 40, 0, 0, 0, 1, 0])]",
     [bytes([6]) + b"".join(struct.pack("<f", v) for v in
                           [0.3, 0.6, 0.1, 0, 0, 0.3, 0.6, 0.1, 0, 0, 0.3, 0.6, 0.1, 0, 40, 0, 0, 0, 1, 0])]),
    (f"[new {F}GradientGlowFilter(4, 45, [0xFF0000, 0x0000FF], [1, 1], [0, 255], 6, 6, 1, 1, 'outer', false)]",
     [bytes([4, 2, 255, 0, 0, 255, 0, 0, 255, 255, 0, 255]) + fixed(6) + fixed(6) + fixed(RAD45) + fixed(4)
      + fixed8(1) + bytes([0x21])]),
    (f"[new {F}ConvolutionFilter(3, 3, [0, 1, 0, 1, -4, 1, 0, 1, 0], 1, 128, true, true, 0, 0)]",
     [bytes([5, 3, 3]) + struct.pack("<ff", 1, 128) + b"".join(struct.pack("<f", v) for v in
                                                              [0, 1, 0, 1, -4, 1, 0, 1, 0])
      + bytes([0, 0, 0, 0, 0x03])]),
    (f"[new {F}GradientBevelFilter(3, 45, [0xFFFFFF, 0, 0], [1, 0, 1], [0, 128, 255], 3, 3, 2, 1, 'full', false)]",
     [bytes([7, 3, 255, 255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 255, 0, 128, 255]) + fixed(3) + fixed(3) + fixed(RAD45)
      + fixed(3) + fixed8(2) + bytes([0x10 | 0x20 | 1])]),
]


def actions_of(js2avm1, out_dir, source):
    """The DoAction tags of a program compiled by js2avm1."""
    js_path = os.path.join(out_dir, "render_script.js")
    swf_path = os.path.join(out_dir, "render_script.swf")
    with open(js_path, "w", encoding="utf-8") as f:
        f.write(source)
    subprocess.run([sys.executable, js2avm1, js_path, "--swf", "8", "-o", swf_path], check=True)
    data = open(swf_path, "rb").read()
    nbits = data[8] >> 3
    pos = 8 + (5 + 4 * nbits + 7) // 8 + 4
    out = b""
    while pos < len(data):
        code_len = struct.unpack_from("<H", data, pos)[0]
        code, length, size = code_len >> 6, code_len & 0x3F, 2
        if length == 0x3F:
            length = struct.unpack_from("<I", data, pos + 2)[0]
            size = 6
        if code == 12:
            out += data[pos:pos + size + length]
        pos += size + length
    return out


def render_movie(script_actions):
    sprite = (tag(26, struct.pack("<BHH", 0x06, 1, 1) + matrix(0, 0))
              + tag(26, struct.pack("<BHH", 0x06, 2, 2) + matrix(300, 300)) + tag(1, b"") + tag(0, b""))
    tags = tag(9, bytes([255, 255, 255])) + square(1, 800, (220, 30, 30)) + square(2, 400, (30, 60, 230))
    tags += tag(39, struct.pack("<HH", 10, 1) + sprite)
    for i, (_, records) in enumerate(RENDER):
        x, y = 20 + (i % 4) * 80, 20 + (i // 4) * 90
        if script_actions is None:
            body = struct.pack("<BBHH", 0x06, 0x01, i + 1, 10) + matrix(x * 20, y * 20)
            tags += tag(70, body + bytes([len(records)]) + b"".join(records))
        else:
            body = struct.pack("<BHH", 0x26, i + 1, 10) + matrix(x * 20, y * 20) + b"c%d\0" % i
            tags += tag(26, body)
    if script_actions is not None:
        tags += script_actions
    tags += tag(1, b"") + tag(0, b"")
    return swf_movie(8, tags, 340 * 20, 200 * 20, rate=12)


def png_rows(path):
    data = open(path, "rb").read()
    pos, idat = 8, b""
    while pos < len(data):
        length = struct.unpack(">I", data[pos:pos + 4])[0]
        kind, chunk = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, _, colour = struct.unpack(">IIBB", chunk[:10])
        elif kind == b"IDAT":
            idat += chunk
        pos += 12 + length
    raw = zlib.decompress(idat)
    bpp = {2: 3, 6: 4}[colour]
    stride = width * bpp
    prev, rows, p = bytearray(stride), [], 0
    for _ in range(height):
        f = raw[p]
        line = bytearray(raw[p + 1:p + 1 + stride])
        p += 1 + stride
        for k in range(stride):
            a = line[k - bpp] if k >= bpp else 0
            b = prev[k]
            c = prev[k - bpp] if k >= bpp else 0
            if f == 1:
                line[k] = (line[k] + a) & 255
            elif f == 2:
                line[k] = (line[k] + b) & 255
            elif f == 3:
                line[k] = (line[k] + ((a + b) >> 1)) & 255
            elif f == 4:
                pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
                line[k] = (line[k] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    return width, height, rows


def check_render(runner, js2avm1, out_dir):
    source = "".join(f"c{i}.filters = {expr};\n" for i, (expr, _) in enumerate(RENDER))
    source += "trace(c0.filters.length + ' ' + c2.filters.length);\n"
    paths = {}
    for name, actions in (("timeline", None), ("script", actions_of(js2avm1, out_dir, source))):
        swf = os.path.join(out_dir, f"render_{name}.swf")
        open(swf, "wb").write(render_movie(actions))
        png = os.path.join(out_dir, f"render_{name}.png")
        r = subprocess.run([runner, swf, "--frames", "1", "--png", png], capture_output=True, timeout=300)
        if r.returncode != 0 or not os.path.exists(png):
            print(f"FAIL render_{name}: exit {r.returncode}\n{r.stderr.decode()[-2000:]}")
            return False
        if name == "script" and r.stdout.decode().split() != ["1", "2"]:
            print(f"FAIL render_script traced {r.stdout.decode()!r}")
            return False
        paths[name] = png
    wa, ha, a = png_rows(paths["timeline"])
    wb, hb, b = png_rows(paths["script"])
    if (wa, ha) != (wb, hb):
        print("FAIL render: sizes differ")
        return False
    differing = sum(1 for ra, rb in zip(a, b) if ra != rb)
    # The filters must have drawn something beyond the squares: some pixel is
    # neither the background nor one of the two square colours.
    plain = {(255, 255, 255), (220, 30, 30), (30, 60, 230)}
    bpp = len(a[0]) // wa
    filtered = any(tuple(row[k:k + 3]) not in plain for row in a for k in range(0, len(row), bpp))
    if differing or not filtered:
        print(f"FAIL render: {differing} rows differ, filtered pixels present: {filtered}")
        return False
    return True


def run_case(runner, js2avm1, avm1asm, out_dir, name, version, source, expected):
    swf = movies.build_movie(js2avm1, avm1asm, out_dir, name, version, source)
    r = subprocess.run([runner, swf, "--frames", "1", "--seed", "1"], capture_output=True, timeout=300)
    lines = r.stdout.decode().splitlines()
    if r.returncode != 0 or lines != expected:
        print(f"FAIL {name} (exit {r.returncode})\n  expected {expected}\n  got      {lines[:20]}")
        if r.stderr:
            print("  stderr: " + r.stderr.decode()[-2000:])
        return False
    return True


def main():
    runner, js2avm1, avm1asm, out_dir = sys.argv[1:5]
    only = sys.argv[5] if len(sys.argv) > 5 else None
    os.makedirs(out_dir, exist_ok=True)
    passed = failed = 0
    jobs = list(CASES)
    for version in (7, 8):
        jobs.append((f"rules_model_swf{version}", version, filter_rules_model.program(version), ["done"]))
    for name, version, source, expected in jobs:
        if only and name != only:
            continue
        ok = run_case(runner, js2avm1, avm1asm, out_dir, name, version, source, expected)
        passed, failed = passed + ok, failed + (not ok)
    if not only or only == "render":
        ok = check_render(runner, js2avm1, out_dir)
        passed, failed = passed + ok, failed + (not ok)
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
