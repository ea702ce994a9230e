import flash.display.Bitmap;
import flash.display.BitmapData;
import flash.display.DisplayObject;

// Bound by the test to the second bitmap the main timeline places.
class Tile extends Bitmap {
    public function new() {
        super();
        trace("Tile constructed, parent " + (parent == null ? "none" : "set") + ", bitmapData " +
            (bitmapData == null ? "null" : bitmapData.width + "x" + bitmapData.height));
    }
}

// Bound by the test to the third bitmap: the class of its pixels' object.
class Pixels extends BitmapData {
    public function new(w:Int, h:Int) {
        super(w, h);
    }
}

class TimelineBitmaps {
    static function hex(v:UInt):String {
        return StringTools.hex(v, 8);
    }

    static function describe(c:DisplayObject):String {
        if (c == null) return "null";
        var b:Bitmap = cast c;
        var d = b.bitmapData;
        var pixels = d == null ? "no data" : Type.getClassName(Type.getClass(d)) + " " + d.width + "x" + d.height + " " +
            [for (y in 0...d.height) for (x in 0...d.width) hex(d.getPixel32(x, y))].join(",");
        return Type.getClassName(Type.getClass(c)) + " " + c.name + " " + c.width + "x" + c.height + " at " + c.x + "," +
            c.y + " smoothing " + b.smoothing + " snapping " + b.pixelSnapping + ": " + pixels;
    }

    static function main() {
        var root = flash.Lib.current;
        trace("children " + root.numChildren);
        for (i in 0...root.numChildren) trace(i + ": " + describe(root.getChildAt(i)));
        var first:Bitmap = cast root.getChildAt(0);
        trace("same data object: " + (first.bitmapData == first.bitmapData));
        trace("pixels class: " + Std.isOfType((cast root.getChildByName("pix") : Bitmap).bitmapData, Pixels));
        // The object's pixels are the ones drawn: a change shows through the display object.
        first.bitmapData.setPixel32(0, 0, 0xFF123456);
        trace("after setPixel32: " + hex(first.bitmapData.getPixel32(0, 0)));
        first.bitmapData = new BitmapData(5, 4, false, 0x00FF00);
        trace("replaced: " + describe(first));
    }
}
