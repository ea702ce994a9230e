// BitmapData subclasses bound to the image symbols of an asset movie: one
// that decodes, and one whose pixel data is not a zlib stream.
import flash.display.BitmapData;

@:bind class Good extends BitmapData {}
@:bind class Broken extends BitmapData {}

class Symbols {
    static function show(name:String, b:BitmapData) {
        var bytes = b.getPixels(b.rect);
        bytes.position = 0;
        var words = new Array<String>();
        while (bytes.bytesAvailable >= 4) words.push(StringTools.hex(bytes.readUnsignedInt(), 8));
        trace(name + " " + b.width + " " + b.height + " " + b.transparent + " " + words.join(" "));
    }

    static function main() {
        show("good", new Good(100, 100));
        show("broken", new Broken(100, 100));
        trace("done");
    }
}
