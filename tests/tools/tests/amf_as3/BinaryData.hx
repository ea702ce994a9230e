// ByteArray subclasses linked by SymbolClass to DefineBinaryData characters
// start with the characters' bytes; each instance has its own copy. The test
// relinks Broken to the sound character, so that making one fails with #2136.
import flash.utils.ByteArray;

@:file("blob.bin") class Blob extends ByteArray {}
@:file("blob.bin") class Broken extends ByteArray {}
@:sound("tone.wav") class Tone extends flash.media.Sound {}

class BinaryData {
    static function main() {
        var b = new Blob();
        var bytes = [for (i in 0...b.length) b[i]];
        trace("length " + b.length + " position " + b.position + " bytes " + bytes.join(","));
        b.position = 5;
        trace("text " + b.readUTFBytes(b.bytesAvailable).split("\n").join("/"));
        b[0] = 99;
        trace("own copy " + new Blob()[0] + " " + b[0]);
        trace("is ByteArray " + Std.isOfType(b, ByteArray) + " endian " + b.endian);
        trace("tone " + (new Tone() != null));
        try {
            var broken = new Broken();
            trace("broken " + broken.length);
        } catch (e:flash.errors.Error) {
            trace("broken " + e.errorID + " " + Std.isOfType(e, flash.errors.Error) + " " + (e.message.indexOf("contains invalid data") >= 0));
        }
    }
}
