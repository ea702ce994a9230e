// Elements read and written by an int index inside loops: Array elements,
// holes and reads past the length, writes that grow the array, indices read
// from another array, and haxe.io.Bytes bytes with values past 8 bits.
// (A hole or a read past the end shows as "none": targets differ in null and
// undefined.)
class Elements {
    static function show(v:Null<Int>):String {
        return v == null ? "none" : Std.string(v);
    }

    static function main() {
        var a = [for (i in 0...8) i * 3];
        var s = 0;
        for (k in 0...3) for (i in 0...a.length) { a[i] = (a[i] + k * i) & 0xFF; s = (s + a[i]) & 0xFFFF; }
        trace(s + " " + a.join(","));
        // Writes past the length grow the array; the skipped indices are holes.
        a[10] = 7;
        var holes:Array<Null<Int>> = cast a;
        trace(a.length + " " + show(holes[8]) + " " + show(holes[9]) + " " + show(holes[10]) + " " + show(holes[11]));
        var total = 0;
        for (i in 0...holes.length) if (holes[i] != null) total += holes[i];
        trace(total);
        // Each write at the length appends.
        var grown = [];
        for (i in 0...20) grown[i] = i * i;
        trace(grown.length + " " + grown[19] + " " + grown[0]);
        // Indices read from another array.
        var idx = [];
        for (i in 0...40) idx.push((i * 5 + 3) % 8);
        var hits = [for (i in 0...8) 0];
        for (i in idx) hits[i] = hits[i] + 1;
        trace(hits.join(","));
        // Values of other kinds stored in an Int array's slots and read back.
        var d:Array<Dynamic> = [1, 2, 3];
        d[1] = "two";
        d[2] = 2.5;
        trace(d[0] + " " + d[1] + " " + d[2] + " " + d.length);

        // Bytes: each set keeps the low 8 bits.
        var b = haxe.io.Bytes.alloc(64);
        for (i in 0...64) b.set(i, i * 37 - 300);
        var sum = 0;
        for (i in 0...64) sum += b.get(i);
        trace(sum + " " + b.get(0) + " " + b.get(9) + " " + b.get(63));
        b.set(5, 256 + 7);
        b.set(6, -1);
        b.set(7, 0x7FFFFFFF);
        trace(b.get(5) + " " + b.get(6) + " " + b.get(7));
        // A running checksum over bytes written and read back in a loop.
        var c = 0;
        for (k in 0...4) {
            for (i in 0...64) b.set(i, (b.get(i) ^ (i + k)) & 0xFF);
            for (i in 0...64) c = (c * 31 + b.get(i)) & 0xFFFFFF;
        }
        trace(c);
        trace(b.getInt32(8) + " " + b.getUInt16(2));
    }
}
