// Line metrics and character boxes of device text (embedFonts false) in
// "Liberation Sans", the face the system's font configuration gives for
// that name, traced as "name value..." lines for the test to check against
// the font file's own advances and kerning pairs.
import flash.text.TextField;
import flash.text.TextFormat;

class Device {
    static var cases = 0;

    static function field(size:Int, bold:Bool, spacing:Float, text:String) {
        var f = new TextField();
        f.width = 400;
        f.height = 100;
        f.embedFonts = false;
        var format = new TextFormat("Liberation Sans", size, 0, bold);
        format.letterSpacing = spacing;
        f.defaultTextFormat = format;
        f.text = text;
        var i = cases++;
        trace("case " + i + " " + size + " " + (bold ? 1 : 0) + " " + spacing + " " + text);
        var m = f.getLineMetrics(0);
        trace("metrics " + i + " " + m.x + " " + m.width + " " + m.height + " " + m.ascent + " " + m.descent + " "
            + m.leading);
        trace("size " + i + " " + f.textWidth + " " + f.textHeight + " " + f.numLines);
        for (k in 0...text.length) {
            var r = f.getCharBoundaries(k);
            trace("char " + i + " " + k + " " + r.x + " " + r.y + " " + r.width + " " + r.height);
        }
    }

    static function main() {
        var text = "Hxg AV To Te.";
        for (size in [10, 12, 15, 16, 20, 27, 36, 37])
            field(size, false, 0, text);
        field(20, true, 0, text);
        field(13, true, 0, text);
        // Letter spacing goes to whole pixels, ties to even; a step it would
        // take below one twip keeps no spacing.
        for (spacing in [1.5, 2.5, 1.4, -3.0])
            field(12, false, spacing, "Hxg AV Ti");
    }
}
