// Line metrics, character boxes and scroll limits of fields in embedded
// Liberation Sans, traced as "name value..." lines for the test to check
// against the font's own metrics.
import flash.text.TextField;
import flash.text.TextFieldType;
import flash.text.TextFormat;

@:font("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf")
class Sans extends flash.text.Font {}

class Metrics {
    static function field(size:Int, text:String, width:Float, height:Float):TextField {
        var f = new TextField();
        f.width = width;
        f.height = height;
        f.embedFonts = true;
        f.defaultTextFormat = new TextFormat("Liberation Sans", size);
        f.text = text;
        return f;
    }

    static function main() {
        for (size in [12, 20, 37]) {
            var f = field(size, "Hxg", 300, 100);
            var m = f.getLineMetrics(0);
            trace("metrics " + size + " " + m.x + " " + m.width + " " + m.height + " " + m.ascent + " " + m.descent + " "
                + m.leading);
            trace("size " + size + " " + f.textWidth + " " + f.textHeight);
            for (i in 0...3) {
                var r = f.getCharBoundaries(i);
                trace("char " + size + " " + i + " " + r.x + " " + r.y + " " + r.width + " " + r.height);
            }
        }
        // A line four times wider than the box: the horizontal scroll limit by type and wrap.
        var wide = field(20, "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWW", 200, 40);
        trace("wide " + wide.textWidth);
        wide.type = TextFieldType.INPUT;
        trace("maxScrollH input " + wide.maxScrollH);
        wide.scrollH = -15;
        trace("scrollH -15 " + wide.scrollH);
        wide.scrollH = 100000;
        trace("scrollH big " + wide.scrollH);
        wide.type = TextFieldType.DYNAMIC;
        trace("maxScrollH dynamic " + wide.maxScrollH);
        wide.wordWrap = true;
        trace("maxScrollH wrapped " + wide.maxScrollH);
        // Ten lines in a box of 100 pixels: the vertical scroll limits.
        var tall = field(20, "0\n1\n2\n3\n4\n5\n6\n7\n8\n9", 100, 100);
        tall.multiline = true;
        trace("tall " + tall.numLines + " " + tall.maxScrollV + " " + tall.bottomScrollV);
        for (v in [0, -5, 3, 1000]) {
            tall.scrollV = v;
            trace("scrollV " + v + " " + tall.scrollV + " " + tall.bottomScrollV);
        }
        var few = field(20, "a\nb\nc", 100, 100);
        few.multiline = true;
        few.scrollV = 1000;
        trace("few " + few.numLines + " " + few.scrollV + " " + few.maxScrollV + " " + few.bottomScrollV);
    }
}
