// Script-made fields drawn: a bordered field of embedded Liberation Sans red
// text at (20, 20), and a device-font field with a background below it. The
// timeline twin places DefineEditText fields of the same text and formats.
import flash.text.TextField;
import flash.text.TextFormat;

@:font("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf")
class Sans extends flash.text.Font {}

class Draw {
    static function main() {
        var f = new TextField();
        f.x = 20;
        f.y = 20;
        f.width = 200;
        f.height = 40;
        f.border = true;
        f.embedFonts = true;
        f.defaultTextFormat = new TextFormat("Liberation Sans", 20, 0xFF0000);
        f.text = "Vindle text";
        flash.Lib.current.addChild(f);
        var m = f.getLineMetrics(0);
        trace("line ascent=" + m.ascent + " descent=" + m.descent + " height=" + m.height + " width=" + m.width);
        trace("text " + f.textWidth + "x" + f.textHeight + " numLines=" + f.numLines);
    }
}
