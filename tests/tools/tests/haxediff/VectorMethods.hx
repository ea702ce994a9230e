// Vectors of Int, Float and String (flash.Vector on the AS3 target, arrays
// elsewhere): reads and writes, copies, blit, join, map and the conversions
// to and from arrays.
import haxe.ds.Vector;

class VectorMethods {
    static function main() {
        var ints = new Vector<Int>(5);
        for (i in 0...ints.length) ints[i] = (i * 37) % 11;
        trace(ints.length + " " + ints.join(","));
        var floats = new Vector<Float>(4);
        for (i in 0...floats.length) floats[i] = i / 4;
        trace(floats.join(" "));
        var strs = new Vector<String>(3);
        strs[0] = "c";
        strs[1] = "a";
        strs[2] = "b";
        trace(strs.join("|"));

        var copy = ints.copy();
        copy[0] = 99;
        trace(ints[0] + " " + copy[0] + " " + copy.length);

        var dest = new Vector<Int>(7);
        for (i in 0...dest.length) dest[i] = -1;
        Vector.blit(ints, 1, dest, 2, 3);
        trace(dest.join(","));

        var doubled = ints.map(function(x) return x * 2);
        trace(doubled.join(","));


        var arr = ints.toArray();
        trace(arr.length + " " + arr.join(";"));
        var back = Vector.fromArrayCopy([3, 1, 2]);
        trace(back.length + " " + back[1]);

        var sum = 0.0;
        var big = new Vector<Float>(10000);
        for (i in 0...big.length) big[i] = i * 0.5;
        for (i in 0...big.length) sum += big[i];
        trace(sum);
    }
}
