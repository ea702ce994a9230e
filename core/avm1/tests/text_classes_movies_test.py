#!/usr/bin/env python3
"""TextFormat, TextField and TextField.StyleSheet in compiled movies played by vindle-run.

Each case is a JavaScript-subset program compiled by js2avm1 (at the SWF version
given) whose trace lines after one frame must equal the expected ones. Two
checks draw to PNG: a movie with formatted and styled fields, looked at for the
colours the formats asked for, and a field made and formatted by script in a
device font, against cairo's drawing of the same text.

Usage: text_classes_movies_test.py VINDLE_RUN JS2AVM1 AVM1ASM OUT_DIR [CASE]
"""
import math
import os
import subprocess
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import display_classes_movies_test as movies  # noqa: E402  (movie building)

TF_PROPS = ("font size color url target bold italic underline align leftMargin rightMargin indent "
            "leading blockIndent tabStops bullet display kerning letterSpacing").split()
ALL_PROPS = " + \" \" + ".join(f"t.{p}" for p in TF_PROPS)

# One field made by script: returned by createTextField from SWF 8, found by name before.
FIELD = 'createTextField("f", 1, 0, 0, 100, 20); var f = _root.f;'

CASES = [
    # ---- TextFormat
    ("format_defaults", 8, f"""
        var t = new TextFormat();
        trace({ALL_PROPS});
        var n = 0; for (var k in t) n++;
        trace(n + " " + (typeof t.getTextExtent));
        """, [" ".join(["null"] * 16 + ["block", "null", "null"]), "19 function"]),
    ("format_constructor", 7, """
        var t = new TextFormat("Arial", 12.9, 0xFF0000, true, 0, "", "http://x", "_blank", "RIGHT", -5, 3.7, -4, 5);
        trace(t.font + " " + t.size + " " + t.color + " " + t.bold + " " + t.italic + " " + t.underline);
        trace(t.url + " " + t.target + " " + t.align + " " + t.leftMargin + " " + t.rightMargin + " " + t.indent + " " + t.leading);
        var u = new TextFormat(null, null, null, null, null, null, null, null, null, -5);
        trace(u.leftMargin + " " + u.size + " " + u.align);
        """, ["Arial 12 16711680 true false false", "http://x _blank right -5 3 -4 5", "-5 null null"]),
    ("format_integers_swf8", 8, """
        var t = new TextFormat();
        var s = ""; var i;
        var sizes = [12.5, 13.5, -2.5, 12.9, NaN, 3e9, -3e9, Infinity];
        for (i = 0; i < sizes.length; i++) { t.size = sizes[i]; s += t.size + " "; }
        trace(s);
        t.leftMargin = -5; s = t.leftMargin; t.leftMargin = Infinity; s += " " + t.leftMargin;
        t.leftMargin = NaN; s += " " + t.leftMargin; t.rightMargin = 2.5; s += " " + t.rightMargin;
        trace(s);
        t.indent = -5; s = t.indent; t.blockIndent = -7.5; s += " " + t.blockIndent; t.leading = 1.5; s += " " + t.leading;
        t.leading = null; trace(s + " " + t.leading);
        """, ["12 14 -2 13 -2147483648 -2147483648 -2147483648 -2147483648 ", "0 -2147483648 0 2", "-5 -8 2 null"]),
    ("format_integers_swf7", 7, """
        var t = new TextFormat();
        var s = ""; var i;
        var sizes = [12.5, 12.9, -2.9, NaN, 3e9, Infinity];
        for (i = 0; i < sizes.length; i++) { t.size = sizes[i]; s += t.size + " "; }
        trace(s);
        t.leftMargin = -5; s = t.leftMargin; t.rightMargin = 4.9; s += " " + t.rightMargin;
        t.indent = -5; s += " " + t.indent; t.leading = -1; s += " " + t.leading; t.blockIndent = 3e9;
        trace(s + " " + t.blockIndent);
        """, ["12 12 -2 0 -1294967296 0 ", "0 4 0 0 0"]),
    ("format_color_align_display_font", 8, """
        var t = new TextFormat();
        t.color = 0x80FF0000; var s = t.color; t.color = "16711680"; s += " " + t.color;
        t.color = -1; s += " " + t.color; t.color = null; trace(s + " " + t.color);
        t.align = "CENTER"; s = t.align; t.align = "middle"; s += " " + t.align; t.align = null; s += " " + t.align;
        t.align = "justify"; trace(s + " " + t.align);
        t.display = "INLINE"; s = t.display; t.display = "inline"; s += " " + t.display; t.display = "none";
        s += " " + t.display; t.display = undefined; trace(s + " " + t.display);
        var name = ""; for (var i = 0; i < 70; i++) name += String.fromCharCode(65 + i % 26);
        t.font = name; trace(t.font.length + " " + (t.font == name.substr(0, 64)) + " " + (t.font == t.font));
        t.bold = "0"; s = t.bold; t.bold = ""; s += " " + t.bold; t.kerning = 1; s += " " + t.kerning;
        t.bullet = null; trace(s + " " + t.bullet);
        t.letterSpacing = 1.25; s = t.letterSpacing; t.letterSpacing = -0; trace(s + " " + t.letterSpacing);
        """, ["2164195328 16711680 4294967295 null", "center center center justify", "block inline none block",
              "64 true true", "true false true null", "1.25 0"]),
    ("format_bool_strings_swf6", 6, """
        var t = new TextFormat();
        t.bold = "0"; var s = t.bold; t.bold = "abc"; s += " " + t.bold; t.bold = "2"; trace(s + " " + t.bold);
        """, ["false false true"]),
    ("format_tab_stops", 8, """
        var t = new TextFormat();
        t.tabStops = [10.5, "20", 30]; var s = t.tabStops.join(",");
        t.tabStops = []; s += " [" + t.tabStops.join(",") + "] " + t.tabStops.length;
        t.tabStops = 5; trace(s + " " + t.tabStops);
        var o = new Object(); o.length = 2; o[0] = 4; t.tabStops = o; trace(t.tabStops.join(","));
        t.tabStops = [1, 2]; var a = t.tabStops; a.push(3); trace(t.tabStops.length + " " + (a == t.tabStops));
        """, ["10,20,30 [] 0 null", "4,-2147483648", "2 false"]),
    ("format_errors_keep_state", 8, """
        var t = new TextFormat();
        t.size = 10;
        var bad = new Object(); bad.valueOf = function () { throw "no"; };
        try { t.size = bad; } catch (e) { trace("caught " + e); }
        trace(t.size);
        var o = new Object(); o.getTextExtent = TextFormat.prototype.getTextExtent;
        trace(typeof o.getTextExtent("x"));
        var g = new Object(); g.v = TextFormat.prototype; trace(TextFormat("a") + "");
        """, ["caught no", "10", "undefined", "undefined"]),
    # height adds the leading and the descent to the text's bounds, so it may pass the field's own height.
    ("format_text_extent", 8, """
        var t = new TextFormat(); t.size = 20;
        var e = t.getTextExtent("");
        var keys = ""; for (var k in e) keys += k + ",";
        trace((typeof e.__proto__) + " " + (e.ascent > 0) + " " + (e.descent > 0) + " " + e.width);
        var one = t.getTextExtent("hello world hello world");
        var wrapped = t.getTextExtent("hello world hello world", 10);
        var zero = t.getTextExtent("hello world hello world", null);
        trace((one.width > 50) + " " + (wrapped.height > one.height) + " " + (zero.height > one.height));
        trace((one.textFieldWidth > one.width) + " " + (one.height > 0) + " " + (one.textFieldHeight > 0));
        var big = new TextFormat(); big.size = 40;
        trace(big.getTextExtent("hello").width > one.width / 4);
        """, ["undefined true true 0", "true true true", "true true true", "true"]),

    # ---- TextField
    ("field_visibility_swf6", 6, """
        trace(typeof TextField.prototype.replaceSel + " " + typeof TextField.prototype.replaceText + " " + typeof TextField.StyleSheet);
        """, ["function undefined undefined"]),
    ("field_properties", 8, FIELD + """
        f.maxChars = 0; var s = f.maxChars; f.maxChars = -5; trace(s + " " + f.maxChars);
        f.tabIndex = -1; s = f.tabIndex; f.tabIndex = -2; s += " " + f.tabIndex; f.tabIndex = NaN;
        s += " " + f.tabIndex; f.tabIndex = null; trace(s + " " + f.tabIndex);
        f.autoSize = true; s = f.autoSize; f.autoSize = "CENTER"; s += " " + f.autoSize; f.autoSize = "middle";
        s += " " + f.autoSize; f.autoSize = false; trace(s + " " + f.autoSize);
        s = f.type; f.type = "INPUT"; s += " " + f.type; f.type = "static"; s += " " + f.type; f.type = "Dynamic"; trace(s + " " + f.type);
        f.antiAliasType = "Advanced"; s = f.antiAliasType; f.antiAliasType = "advanced"; s += " " + f.antiAliasType;
        f.gridFitType = "PIXEL"; s += " " + f.gridFitType; f.gridFitType = "subpixel"; trace(s + " " + f.gridFitType);
        f.borderColor = -1; s = f.borderColor; f.borderColor = 33488896; s += " " + f.borderColor;
        f.backgroundColor = 0x123456; trace(s + " " + f.backgroundColor);
        f.restrict = ""; s = f.restrict; f.restrict = "a-z"; s += " " + f.restrict; f.restrict = undefined; trace(s + " " + f.restrict);
        f.variable = null; s = f.variable; f.selectable = false; s += " " + f.selectable; f.html = 1; trace(s + " " + f.html);
        f.thickness = 1.1; trace((Math.abs(f.thickness - 1.1) < 1e-6) + " " + (f.thickness != 1.1));
        """, ["null -5", "undefined 4294967294 0 undefined", "left center none none", "dynamic input input dynamic",
              "normal advanced pixel subpixel", "16777215 16711680 1193046", "null a-z null", "null false true",
              "true true"]),
    ("field_tab_index_border_swf7", 7, FIELD + """
        f.tabIndex = -2; var s = f.tabIndex; f.borderColor = 33488896; trace(s + " " + f.borderColor + " " + (typeof f.filters));
        """, ["4294967294 16711680 undefined"]),
    ("field_text_and_replace", 8, FIELD + """
        f.text = "abc"; f.replaceSel("ab"); trace(f.text + " " + f.length);
        f.replaceText(5, 2, "x"); trace(f.text);
        f.replaceText(1, 2, "XY"); trace(f.text);
        f.replaceText(-4, 1, ""); trace(f.text);
        f.replaceText(3, 1e10, "!"); trace(f.text);
        var bad = new Object(); bad.toString = function () { throw "stop"; };
        try { f.replaceText(0, 1, bad); } catch (e) { trace("caught " + e + " " + f.text); }
        """, ["ababc 5", "ababc", "aXYabc", "XYabc", "XYa!", "caught stop XYa!"]),
    ("field_formats", 8, FIELD + """
        var e = f.getTextFormat();
        trace(e.bold + " " + e.size + " " + e.display + " " + e.font);
        f.text = "hello";
        var t = new TextFormat(); t.bold = true;
        f.setTextFormat(1, 3, t);
        trace(f.getTextFormat(1, 3).bold + " " + f.getTextFormat(0, 5).bold + " " + f.getTextFormat(1).bold + " " + f.getTextFormat(3).bold);
        trace(f.getTextFormat(-3, 2).bold + " " + f.getTextFormat(5).display + " " + f.getTextFormat(5).size);
        f.setTextFormat(-1, t); trace(f.getTextFormat(0).bold);
        var c = new TextFormat(); c.italic = true; f.setTextFormat(c);
        trace(f.getTextFormat(0, 5).italic + " " + f.getNewTextFormat().italic);
        f.textColor = 0x1FF0000; trace(f.textColor + " " + f.getTextFormat(0, 5).color + " " + f.getNewTextFormat().color);
        var n = new TextFormat(); n.size = 30; f.setNewTextFormat(n); f.setNewTextFormat(5);
        trace(f.getNewTextFormat().size + " " + f.getNewTextFormat().color + " " + f.getTextFormat(0).size);
        trace((f.getTextFormat() instanceof TextFormat) + " " + (f.getNewTextFormat() != f.getNewTextFormat()));
        """, ["null null block null", "true null true false", "null block null", "false",
              "true false", "16711680 16711680 16711680", "30 16711680 12", "true true"]),
    ("field_html", 8, FIELD + """
        f.html = true; f.htmlText = "<b>bold</b> plain";
        trace(f.text + " " + f.getTextFormat(0, 4).bold + " " + f.getTextFormat(5, 10).bold);
        trace(f.htmlText.toLowerCase().indexOf("<b>bold</b>") >= 0);
        var g = createTextField("g", 2, 0, 0, 100, 20); g.htmlText = "<b>x</b>"; trace(g.text + " " + g.html);
        """, ["bold plain true false", "true", "<b>x</b> false"]),
    ("field_scroll", 8, FIELD + """
        f.multiline = true; f.wordWrap = true;
        var s = ""; for (var i = 0; i < 30; i++) s += "line " + i + "\\n";
        f.text = s;
        var m = f.maxscroll;
        trace((m > 5) + " " + f.scroll + " " + (f.bottomScroll >= 1));
        f.scroll = 1000; var top = f.scroll; f.scroll = -3; trace((top == m) + " " + f.scroll);
        f.scroll = 3; trace(f.scroll + " " + (f.bottomScroll >= 3));
        f.hscroll = 1000; var h = f.hscroll; f.hscroll = -5; trace(h + " " + f.hscroll + " " + f.maxhscroll);
        f.maxscroll = 1; trace(f.maxscroll == m);
        trace((f.textWidth > 0) + " " + (f.textHeight > 100) + " " + (f.textHeight == Math.floor(f.textHeight)));
        """, ["true 1 true", "true 1", "3 true", "0 0 0", "true", "true true true"]),
    ("field_variable_binding", 8, FIELD + """
        v = "hello"; f.variable = "v"; trace(f.variable + " " + f.text);
        f.text = "typed"; trace(v);
        f.variable = null; trace(f.variable + " [" + f.text + "]");
        """, ["v hello", "typed", "null []"]),
    ("field_prototype_and_filters", 8, FIELD + """
        trace((f instanceof TextField) + " " + (typeof f.addListener) + " " + (typeof f._listeners));
        TextField.prototype.foo = 5; trace(f.foo);
        TextField.prototype = {bar: 1};
        var g = createTextField("g", 2, 0, 0, 10, 10); trace(g.bar + " " + f.bar + " " + typeof g.replaceSel);
        f.filters = [new flash.filters.BlurFilter(), 3, new flash.filters.GlowFilter()];
        trace(f.filters.length + " " + (f.filters[0] instanceof flash.filters.BlurFilter) + " " + (f.filters[1] instanceof flash.filters.GlowFilter));
        f.filters = 5; trace(f.filters.length);
        var o = new TextField(); trace(typeof o.text + " " + o.getDepth());
        trace(f.getDepth()); f.removeTextField(); trace(typeof _root.getInstanceAtDepth(1));
        """, ["true function object", "5", "1 undefined undefined", "2 true true", "0", "undefined undefined", "1",
              "undefined"]),
    ("field_constructor_runs", 8, """
        _global.TextField = function () { trace("made " + (this.text == undefined)); };
        TextField.prototype = new Object();
        createTextField("f", 1, 0, 0, 10, 10);
        """, ["made true"]),

    # ---- StyleSheet
    ("sheet_fresh_and_set", 8, """
        var ss = new TextField.StyleSheet();
        trace(ss.getStyleNames().length + " " + ss.getStyle("x") + " " + (typeof ss._css));
        var st = new Object(); st.color = "#FF0000"; st.fontSize = "18px";
        ss.setStyle("heading", st);
        var g = ss.getStyle("heading"); trace(g.color + " " + g.fontSize + " " + (g == st));
        g.color = "x"; trace(ss.getStyle("heading").color);
        var t = ss._styles.heading;
        trace((t instanceof TextFormat) + " " + t.color + " " + t.size + " " + t.kerning + " " + t.display + " " + t.bold);
        ss.setStyle("heading", null); trace(ss.getStyle("heading") + " " + ss._styles.heading);
        ss.clear(); trace(ss.getStyleNames().length);
        trace(ss.load());
        """, ["0 null undefined", "#FF0000 18px false", "#FF0000", "true 16711680 18 false block null", "null null", "0",
              "false"]),
    ("sheet_names_case_swf7", 7, """
        var ss = new TextField.StyleSheet();
        ss.setStyle("A", {color: "#000001"}); ss.setStyle("a", {color: "#000002"}); ss.setStyle("b", {});
        trace(ss.getStyleNames().join(","));
        """, ["b,a,A"]),
    ("sheet_transform_table", 8, """
        var ss = new TextField.StyleSheet();
        function tr(o) { return ss.transform(o); }
        trace(tr({color: "#F00"}).color + " " + tr({color: 0xFF0000}).color + " " + tr({color: "#FF0000 "}).color + " " + tr({color: "#+0000F"}).color);
        trace(tr({fontSize: "0"}).size + " " + tr({fontSize: "-3"}).size + " " + tr({fontSize: "12pt"}).size);
        trace(tr({marginLeft: "-5px"}).leftMargin + " " + tr({textIndent: -5}).indent + " " + tr({leading: 0}).leading + " " + tr({leading: "0"}).leading);
        trace(tr({textAlign: "CENTER"}).align + " " + tr({fontWeight: "BOLD"}).bold + " " + tr({textDecoration: "Underline"}).underline + " " + tr({textDecoration: "underline"}).underline);
        trace(tr() + " " + tr(null) + " " + tr("str").kerning + " " + tr("str").display + " " + tr("str").size);
        trace(tr({fontFamily: "Arial, sans-serif, mono"}).font + " " + tr({fontStyle: "italic"}).italic + " " + tr({kerning: "true"}).kerning + " " + tr({kerning: "2"}).kerning);
        trace(tr({letterSpacing: "abc"}).letterSpacing + " " + tr({display: "inline"}).display + " " + tr({marginRight: 7}).rightMargin);
        _global.TextFormat = function () { this.mine = 1; };
        trace(tr({color: "#FF0000"}).mine);
        """, ["null null null 15", "null null 12", "0 -5 null 0", "center null null true", "null null false block null",
              "Arial,_sans,_typewriter true true true", "NaN inline 7", "1"]),
    ("sheet_parse_css", 8, """
        var ss = new TextField.StyleSheet();
        trace(ss.parseCSS("h1, h2 { font-size: 20px; color: #00FF00;} /* c */ .red { color:#FF0000; }"));
        trace(ss.getStyleNames().join(","));
        trace(ss.getStyle("h1").fontSize + " " + ss.getStyle("h2").color + " " + ss._styles.h2.size + " " + ss._styles[".red"].color);
        trace(ss.parse("p span { color: #000000 }") + " " + ss.getStyleNames().length);
        var e = new TextField.StyleSheet(); trace(e.parseCSS("") + " " + e.getStyleNames().length);
        ss.parseCSS("h1 { font-weight: bold; }"); trace(ss.getStyle("h1").fontSize + " " + ss.getStyle("h1").fontWeight);
        var w = new TextField.StyleSheet(); w.parseCSS("p { color: #FF0000 }");
        trace("[" + w.getStyle("p").color + "] " + w._styles.p.color);
        """, ["true", ".red,h2,h1", "20px #00FF00 20 16711680", "false 3", "true 0", "undefined bold",
              "[#FF0000 ] null"]),
    # Text outside any style keeps the field's opaque black: the colour getter includes the alpha byte.
    ("sheet_on_field", 8, FIELD + """
        var ss = new TextField.StyleSheet();
        ss.parseCSS(".red { color: #FF0000; } b { font-size: 30px }");
        f.styleSheet = ss; trace(f.styleSheet == ss);
        f.htmlText = "<span class='red'>hi</span> there";
        trace(f.text + " " + f.getTextFormat(0, 2).color + " " + f.getTextFormat(3, 8).color);
        ss.clear(); f.htmlText = "<span class='red'>ho</span>"; trace(f.getTextFormat(0, 2).color);
        f.styleSheet = 5; trace(f.styleSheet);
        """, ["true", "hi there 16711680 4278190080", "16711680", "undefined"]),
]


# ---- the integer rules, against a model ----

RULE_INPUTS = [0.5, 1.5, 2.5, -0.5, -1.5, -2.5, 7.49999, 2147483646.5, 2147483647.5, -2147483648.4,
               -2147483648.5, -2147483649, 4294967296.7, -4294967297.2, 1e20, -1e20]


def model_rounded(v):
    if v != v or v in (float("inf"), float("-inf")):
        return -2147483648
    r = round(v)  # Python rounds ties to even
    return r if -2147483648 <= r <= 2147483647 else -2147483648


def model_to_int32(v):
    if v != v or v in (float("inf"), float("-inf")):
        return 0
    n = int(v) % 2**32  # truncation, then wrapping
    return n - 2**32 if n >= 2**31 else n


def model_case(version):
    """size, indent and leftMargin assigned each input, one trace line per property."""
    def size(v):
        return model_rounded(v) if version >= 8 else model_to_int32(v)

    def indent(v):
        return model_rounded(v) if version >= 8 else max(model_to_int32(v), 0)

    def margin(v):
        return model_rounded(0.0 if v != v or v < 0 else v) if version >= 8 else max(model_to_int32(v), 0)

    values = ", ".join(repr(v) for v in RULE_INPUTS)
    source = f"""
        var t = new TextFormat(); var vs = [{values}];
        var props = ["size", "indent", "leftMargin"];
        for (var p = 0; p < props.length; p++) {{
            var s = "";
            for (var i = 0; i < vs.length; i++) {{ t[props[p]] = vs[i]; s += t[props[p]] + " "; }}
            trace(s);
        }}
        """
    expected = [" ".join(str(rule(v)) for v in RULE_INPUTS) + " " for rule in (size, indent, margin)]
    return (f"integer_rules_model_swf{version}", version, source, expected)


CASES += [model_case(7), model_case(8)]


# ---- drawing: a formatted and a styled field ----

DRAW = """
createTextField("a", 1, 10, 10, 300, 40);
a.text = "Formatted text";
var t = new TextFormat(); t.size = 28; t.color = 0xFF0000; t.bold = true;
a.setTextFormat(t);
createTextField("b", 2, 10, 60, 300, 40);
var ss = new TextField.StyleSheet();
ss.parseCSS(".blue { color: #0000FF; font-size: 28px; }");
b.styleSheet = ss;
b.htmlText = "<span class='blue'>Styled text</span>";
createTextField("c", 3, 10, 110, 300, 40);
c.border = true; c.borderColor = 0x00AA00; c.background = true; c.backgroundColor = 0xFFFF00;
c.text = "box";
"""


def png_pixels(path):
    data = open(path, "rb").read()
    pos, idat, width, height = 8, b"", 0, 0
    while pos < len(data):
        n = int.from_bytes(data[pos:pos + 4], "big")
        kind = data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + n]
        if kind == b"IHDR":
            width, height = int.from_bytes(body[0:4], "big"), int.from_bytes(body[4:8], "big")
            depth, ctype = body[8], body[9]
            assert depth == 8 and ctype in (2, 6), (depth, ctype)
            bpp = 4 if ctype == 6 else 3
        elif kind == b"IDAT":
            idat += body
        pos += 12 + n
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, prev = [], bytearray(stride)
    for y in range(height):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line)
        prev = line
    return width, height, bpp, rows


def count_near(rows, bpp, y0, y1, rgb, tol=60):
    n = 0
    for y in range(y0, min(y1, len(rows))):
        row = rows[y]
        for x in range(0, len(row), bpp):
            if all(abs(row[x + i] - rgb[i]) <= tol for i in range(3)):
                n += 1
    return n


def draw_frame(runner, js2avm1, avm1asm, out_dir, name, source):
    """The first frame of a SWF 8 movie running `source`, as (width, height,
    bytes per pixel, rows); None (reported) when vindle-run gives no picture."""
    swf = movies.build_movie(js2avm1, avm1asm, out_dir, name, 8, source)
    out = os.path.join(out_dir, name + "-%d.png")
    r = subprocess.run([runner, swf, "--frames", "1", "--png", out], capture_output=True, timeout=300)
    png = os.path.join(out_dir, name + "-1.png")
    if r.returncode != 0 or not os.path.exists(png):
        print(f"FAIL {name} (exit {r.returncode}): {r.stderr.decode()[-2000:]}")
        return None
    return png_pixels(png)


def check_draw(runner, js2avm1, avm1asm, out_dir):
    frame = draw_frame(runner, js2avm1, avm1asm, out_dir, "text_draw", DRAW)
    if frame is None:
        return False
    _, _, bpp, rows = frame
    red = count_near(rows, bpp, 8, 52, (255, 0, 0))
    blue = count_near(rows, bpp, 58, 102, (0, 0, 255))
    red_elsewhere = count_near(rows, bpp, 58, 200, (255, 0, 0))
    yellow = count_near(rows, bpp, 108, 152, (255, 255, 0), 10)
    green = count_near(rows, bpp, 108, 152, (0, 170, 0), 10)
    ok = red > 200 and blue > 200 and red_elsewhere == 0 and yellow > 5000 and green > 500
    if not ok:
        print(f"FAIL draw: red {red}, blue {blue}, red below {red_elsewhere}, yellow {yellow}, green {green}")
    return ok


# ---- a script-made field against cairo's drawing of the same text

# A field made and formatted by script in a device font; cairo draws the same
# text through its own font stack (the reference of the text tests for device
# fields): the same ink in the same place, not the same pixels.
CAIRO_FIELD = """
createTextField("d", 1, 20, 140, 250, 30);
d.border = true;
var t = new TextFormat(); t.font = "DejaVu Sans"; t.size = 20; t.color = 0;
d.setNewTextFormat(t);
d.text = "Device text";
"""

CAIRO_REFERENCE = """
import cairo, sys
w, h = int(sys.argv[2]), int(sys.argv[3])
s = cairo.ImageSurface(cairo.FORMAT_ARGB32, w, h)
cr = cairo.Context(s)
cr.set_source_rgb(1, 1, 1)
cr.paint()
cr.set_source_rgb(0, 0, 0)
cr.set_line_width(1.0)
cr.rectangle(20.5, 140.5, 250, 30)
cr.stroke()
fo = cairo.FontOptions()
fo.set_hint_style(cairo.HINT_STYLE_NONE)
fo.set_hint_metrics(cairo.HINT_METRICS_OFF)
fo.set_antialias(cairo.ANTIALIAS_GRAY)
cr.set_font_options(fo)
cr.select_font_face("DejaVu Sans", cairo.FONT_SLANT_NORMAL, cairo.FONT_WEIGHT_NORMAL)
cr.set_font_size(20)
cr.move_to(20 + 2, 140 + 2 + 1901.0 / 2048 * 20)
cr.show_text("Device text")
s.write_to_png(sys.argv[1])
"""

# Debian's interpreter carries python3-cairo.
CAIRO_PYTHON = "/usr/bin/python3"


def region_psnr(a, b, bpp_a, bpp_b, x0, y0, x1, y1):
    se, n = 0.0, 0
    for y in range(y0, y1):
        ra, rb = a[y], b[y]
        for x in range(x0, x1):
            for c in range(3):
                d = ra[x * bpp_a + c] - rb[x * bpp_b + c]
                se += d * d
                n += 1
    return 99.0 if se == 0 else 10.0 * math.log10(255.0 * 255.0 / (se / n))


def inked(rows, bpp, x0, y0, x1, y1):
    return sum(1 for y in range(y0, y1) for x in range(x0, x1) if rows[y][x * bpp] < 128)


def check_cairo_field(runner, js2avm1, avm1asm, out_dir):
    frame = draw_frame(runner, js2avm1, avm1asm, out_dir, "text_cairo", CAIRO_FIELD)
    if frame is None:
        return False
    width, height, bpp, ours = frame
    ref = os.path.join(out_dir, "cairo-reference.png")
    subprocess.run([CAIRO_PYTHON, "-c", CAIRO_REFERENCE, ref, str(width), str(height)], check=True, timeout=60)
    _, _, ref_bpp, theirs = png_pixels(ref)
    psnr = region_psnr(ours, theirs, bpp, ref_bpp, 0, 135, 400, 200)
    ours_ink, their_ink = inked(ours, bpp, 23, 142, 270, 170), inked(theirs, ref_bpp, 23, 142, 270, 170)
    ok = psnr > 16.0 and their_ink / 2 < ours_ink < their_ink * 2
    if not ok:
        print(f"FAIL cairo field: PSNR {psnr:.2f} dB, ink {ours_ink} against cairo's {their_ink}")
    return ok


# ---- a style sheet colouring <b>, against cairo filling the same glyphs

BOLD_FIELD = """
createTextField("d", 1, 20, 140, 300, 30);
var ss = new TextField.StyleSheet();
ss.parseCSS("b { color: #008800; }");
d.styleSheet = ss;
var t = new TextFormat(); t.font = "DejaVu Sans"; t.size = 20; t.color = 0;
d.setNewTextFormat(t);
d.htmlText = "<b>Bold</b> plain";
"""

BOLD_REFERENCE = """
import cairo, sys
w, h = int(sys.argv[2]), int(sys.argv[3])
s = cairo.ImageSurface(cairo.FORMAT_ARGB32, w, h)
cr = cairo.Context(s)
cr.set_source_rgb(1, 1, 1)
cr.paint()
fo = cairo.FontOptions()
fo.set_hint_style(cairo.HINT_STYLE_NONE)
fo.set_hint_metrics(cairo.HINT_METRICS_OFF)
fo.set_antialias(cairo.ANTIALIAS_GRAY)
cr.set_font_options(fo)
cr.set_font_size(20)
cr.move_to(20 + 2, 140 + 2 + 1901.0 / 2048 * 20)
cr.select_font_face("DejaVu Sans", cairo.FONT_SLANT_NORMAL, cairo.FONT_WEIGHT_BOLD)
cr.set_source_rgb(0, 0x88 / 255.0, 0)
cr.show_text("Bold")
bold_end = cr.get_current_point()[0]
cr.select_font_face("DejaVu Sans", cairo.FONT_SLANT_NORMAL, cairo.FONT_WEIGHT_NORMAL)
cr.set_source_rgb(0, 0, 0)
cr.show_text(" plain")
s.write_to_png(sys.argv[1])
print(int(bold_end))
"""


def ink_kinds(rows, bpp, x0, y0, x1, y1):
    """(green, grey) ink pixels: green where green stands 40 over red and blue,
    grey where the pixel is darker than 160 and about as red as green and blue."""
    green = grey = 0
    for y in range(y0, y1):
        for x in range(x0, x1):
            r, g, b = rows[y][x * bpp:x * bpp + 3]
            if g - max(r, b) > 40:
                green += 1
            elif max(r, g, b) < 160 and max(r, g, b) - min(r, g, b) < 30:
                grey += 1
    return green, grey


def check_bold_style(runner, js2avm1, avm1asm, out_dir):
    frame = draw_frame(runner, js2avm1, avm1asm, out_dir, "text_bold_style", BOLD_FIELD)
    if frame is None:
        return False
    width, height, bpp, ours = frame
    ref = os.path.join(out_dir, "bold-reference.png")
    r = subprocess.run([CAIRO_PYTHON, "-c", BOLD_REFERENCE, ref, str(width), str(height)], check=True, timeout=60,
                       capture_output=True, text=True)
    split = int(r.stdout.strip())
    _, _, ref_bpp, theirs = png_pixels(ref)
    psnr = region_psnr(ours, theirs, bpp, ref_bpp, 0, 135, 400, 175)
    # The bold word green with no grey ink in it; the plain word grey, no green in it.
    counts = {}
    for name, rows, b in (("ours", ours, bpp), ("cairo", theirs, ref_bpp)):
        counts[name] = ink_kinds(rows, b, 20, 140, split, 172) + ink_kinds(rows, b, split + 2, 140, 320, 172)
    (g, k, pg, pk), (tg, _, _, tpk) = counts["ours"], counts["cairo"]
    ok = psnr > 14.0 and tg / 2 < g < tg * 2 and k < g / 20 and tpk / 2 < pk < tpk * 2 and pg == 0
    if not ok:
        print(f"FAIL bold style: PSNR {psnr:.2f} dB, ours (green, grey; plain green, grey) {counts['ours']}, "
              f"cairo {counts['cairo']}")
    return ok


def main():
    runner, js2avm1, avm1asm, out_dir = sys.argv[1:5]
    only = sys.argv[5] if len(sys.argv) > 5 else None
    os.makedirs(out_dir, exist_ok=True)
    passed = failed = 0
    for name, version, source, expected in CASES:
        if only and name != only:
            continue
        swf = movies.build_movie(js2avm1, avm1asm, out_dir, name, version, source)
        r = subprocess.run([runner, swf, "--frames", "1", "--seed", "1"], capture_output=True, timeout=300)
        lines = r.stdout.decode().splitlines()
        if r.returncode != 0 or lines != expected:
            failed += 1
            print(f"FAIL {name} (exit {r.returncode})\n  expected {expected}\n  got      {lines[:20]}")
            if r.stderr:
                print("  stderr: " + r.stderr.decode()[-2000:])
        else:
            passed += 1
    if not only or only == "draw":
        ok = check_draw(runner, js2avm1, avm1asm, out_dir)
        passed, failed = passed + ok, failed + (not ok)
    if not only or only == "cairo":
        ok = check_cairo_field(runner, js2avm1, avm1asm, out_dir)
        passed, failed = passed + ok, failed + (not ok)
    if not only or only == "bold":
        ok = check_bold_style(runner, js2avm1, avm1asm, out_dir)
        passed, failed = passed + ok, failed + (not ok)
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
