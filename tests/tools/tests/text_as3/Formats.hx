// TextFormat: the fresh format, the whole-number rule of sizes, margins and
// tab stops, colours, flags, names and the refused values, one line each.
import flash.text.TextFormat;

class Formats {
    static function show(v:Dynamic):String {
        return v == null ? "null" : Std.string(v);
    }

    static function attempt(what:String, f:Void->Void) {
        try {
            f();
            trace(what + " ok");
        } catch (e:Dynamic) {
            trace(what + " threw " + Std.string(e));
        }
    }

    static function main() {
        var f = new TextFormat();
        var d:Dynamic = f;
        trace("fresh display=" + f.display + " font=" + show(f.font) + " size=" + show(f.size) + " color="
            + show(f.color) + " bold=" + show(f.bold) + " align=" + show(f.align) + " tabStops="
            + show(f.tabStops) + " letterSpacing=" + show(f.letterSpacing) + " url=" + show(f.url));
        // Sizes given as Numbers: the rounding table the test checks against python3.
        var sizes:Array<Float> = [12.5, 13.5, -2.5, -3.5, 0.5, 1.5, 2.4999, 2.5001, 1e9, 2147483647.4,
            2147483647.5, -2147483648.5, -2147483648.4, 3e9, -3e9];
        for (s in sizes) {
            f.size = s;
            trace("size " + s + " -> " + show(f.size));
        }
        var odd:Array<Dynamic> = [Math.NaN, Math.POSITIVE_INFINITY, Math.NEGATIVE_INFINITY, "24", "x", true, null];
        for (s in odd) {
            d.size = s;
            trace("size " + show(s) + " -> " + show(f.size));
        }
        f.leftMargin = 7.5;
        f.rightMargin = 8.5;
        f.indent = -0.5;
        f.blockIndent = 1e10;
        d.leading = "3.5";
        trace("margins " + f.leftMargin + " " + f.rightMargin + " " + f.indent + " " + f.blockIndent + " "
            + f.leading);
        f.letterSpacing = 1.75;
        trace("letterSpacing " + f.letterSpacing);
        var colors:Array<Dynamic> = [0xFF0000, 0xFF00FF00, -1, 0x80123456, "255", 1.9];
        for (c in colors) {
            d.color = c;
            trace("color " + show(c) + " -> " + show(f.color));
        }
        var flags:Array<Dynamic> = ["false", "", 0, Math.NaN, 2, {}, true];
        for (b in flags) {
            d.bold = b;
            trace("bold " + show(b) + " -> " + show(f.bold));
        }
        f.font = "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqr";
        trace("font " + f.font.length + " " + f.font);
        attempt("align start", function() d.align = "start");
        attempt("align Left", function() d.align = "Left");
        trace("align after refusals " + show(f.align));
        attempt("align justify", function() d.align = "justify");
        trace("align " + f.align);
        f.align = null;
        trace("align null -> " + show(f.align));
        d.display = "flex";
        trace("display flex -> " + show(f.display));
        d.display = "inline";
        trace("display inline -> " + show(f.display));
        attempt("display null", function() d.display = null);
        d.tabStops = ([10.5, "20", null, js_undefined()] : Array<Dynamic>);
        trace("tabStops " + f.tabStops.join(","));
        f.tabStops = [];
        trace("tabStops empty " + (f.tabStops == null ? "null" : "[" + f.tabStops.length + "]"));
        var sparse:Array<Dynamic> = [];
        sparse[3] = 5;
        d.tabStops = sparse;
        trace("tabStops sparse " + f.tabStops.join(","));
        f.tabStops = null;
        trace("tabStops null -> " + show(f.tabStops));
        var g = new TextFormat("Arial", 12, 0x333333, true);
        trace("made font=" + g.font + " size=" + g.size + " color=" + g.color + " bold=" + g.bold + " italic="
            + show(g.italic) + " display=" + g.display);
        attempt("made with bad align", function() new TextFormat(null, null, null, null, null, null, null, null,
            cast "bad"));
        var copy = new TextFormat("Courier", 10);
        copy.size = 30;
        trace("independent " + copy.size);
    }

    static function js_undefined():Dynamic {
        return untyped __global__["undefined"];
    }
}
