// haxe.io.Bytes over a byte array: single bytes, 32-bit numbers and doubles in
// Haxe's little-endian order, binary32 rounding, UTF-8 text and sub-ranges.
class Bytes {
    static function main() {
        var b = haxe.io.Bytes.alloc(16);
        b.set(0, 258);
        trace(b.get(0));
        b.setInt32(4, -2);
        trace(b.getInt32(4));
        trace(b.get(4));
        trace(b.get(7));
        b.setDouble(8, 0.1);
        trace(b.getDouble(8));
        b.setFloat(8, 0.1);
        trace(b.getFloat(8));
        trace(b.length);
        var s = haxe.io.Bytes.ofString("h\u00e9llo");
        trace(s.length);
        trace(s.get(1));
        trace(s.getString(0, s.length) == "h\u00e9llo");
        var c = b.sub(4, 4);
        trace(c.length);
        trace(c.get(0) + c.get(3));
        var d = haxe.io.Bytes.alloc(4);
        d.blit(0, b, 4, 4);
        trace(d.getInt32(0));
        trace(d.compare(b.sub(4, 4)));
    }
}
