// Text lines drawn: one block of three lines in blue 14-pixel "_sans", all
// placed at (20, 10); line creation stands each later line below the first by
// its index times its height. The test traces each line's text height and
// the top of its bounds, and builds a timeline twin of DefineEditText fields
// at those places.
import flash.text.engine.ElementFormat;
import flash.text.engine.FontDescription;
import flash.text.engine.TextBlock;
import flash.text.engine.TextElement;
import flash.text.engine.TextLine;

class LinesDraw {
    static function main() {
        var format = new ElementFormat(new FontDescription("_sans"), 14, 0x0000FF);
        var block = new TextBlock(new TextElement("Vindle text\nsecond line\nthird", format));
        var line:TextLine = block.createTextLine(null, 200);
        while (line != null) {
            line.x = 20;
            line.y = 10;
            flash.Lib.current.addChild(line);
            var bounds = line.getBounds(flash.Lib.current);
            trace("line " + line.rawTextLength + " " + line.textHeight + " top " + bounds.y);
            line = block.createTextLine(line, 200);
        }
    }
}
