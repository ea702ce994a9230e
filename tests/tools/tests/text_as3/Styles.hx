// flash.text.StyleSheet: CSS parsed into styles, styles turned into formats,
// colours read as CSS writes them, and a field that lays its HTML out with
// the sheet.
import flash.text.StyleSheet;
import flash.text.TextField;

class Styles {
    static function show(v:Dynamic):String {
        return v == null ? "null" : Std.string(v);
    }

    static function keys(o:Dynamic):String {
        var names = Reflect.fields(o);
        names.sort(Reflect.compare);
        return [for (n in names) n + "=" + Reflect.field(o, n)].join(",");
    }

    static function main() {
        var s = new StyleSheet();
        for (c in ["#FF0000", "FF0000", "#1234567", "#1234", "#ff0000 ", "#GG0000", "#F00", "#+12", "#", "#+", "#-1",
            "#00ff00\t\n"]) {
            var f = s.transform({color: c});
            trace("color [" + StringTools.replace(StringTools.replace(c, "\t", "\\t"), "\n", "\\n") + "] -> " + f.color);
        }
        var t = s.transform({fontSize: "12.9", fontWeight: "700", fontFamily: "Arial, sans-serif,  mono"});
        trace("transform size=" + show(t.size) + " bold=" + show(t.bold) + " kerning=" + show(t.kerning) + " font="
            + t.font + " display=" + t.display);
        var z = s.transform({fontSize: "0", kerning: "true", textDecoration: "underline", marginLeft: "4.5"});
        trace("transform size=" + show(z.size) + " kerning=" + show(z.kerning) + " underline=" + show(z.underline)
            + " leftMargin=" + show(z.leftMargin));
        trace("transform null " + show(s.transform(null)));

        s.parseCSS("p { font-size: 14px; color: #FF0000; } .big { font-weight: bold; text-indent: 3 }");
        var names = s.styleNames;
        names.sort(Reflect.compare);
        trace("styleNames " + names.join(","));
        trace("getStyle P " + keys(s.getStyle("P")));
        trace("getStyle unknown " + keys(s.getStyle("nothing")) + " null=" + (s.getStyle("nothing") == null));
        s.setStyle("H1", null);
        trace("getStyle h1 after null [" + keys(s.getStyle("h1")) + "]");
        try {
            s.parseCSS("a { color: #0000FF } b { text-align: start }");
            trace("text-align start ok");
        } catch (e:Dynamic) {
            trace("text-align start threw " + Std.string(e));
        }
        trace("getStyle a after the throw " + keys(s.getStyle("a")));
        s.parseCSS("this is { not css");
        trace("bad css styleNames " + s.styleNames.length);

        var field = new TextField();
        field.styleSheet = s;
        field.htmlText = "<p>hi</p>";
        var f = field.getTextFormat(0, 1);
        trace("field text=" + field.text + " size=" + f.size + " color=" + f.color + " sheet=" + (field.styleSheet == s));
        s.clear();
        trace("clear styleNames " + s.styleNames.length);
    }
}
