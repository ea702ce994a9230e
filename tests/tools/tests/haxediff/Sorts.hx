// Sorts by comparison functions over many ints and strings, as Arrays and
// as Vectors: differences, three-way compares and Boolean-free shapes, in
// both directions; strings sharing long heads, Latin-1 and wide ones mixed.
import haxe.ds.Vector;

class Sorts {
    static function ints(n:Int, seed:Int):Array<Int> {
        var a = [];
        var x = seed;
        for (i in 0...n) {
            x = (x * 75 + 74) % 65537;
            a.push((x % 2001) - 1000);
        }
        return a;
    }

    static function words(n:Int):Array<String> {
        var a = [];
        var tails = ["", "\u00e9", "\u4e16", "\u00e9\u00e9", "z", "\u4e16a"];
        var x = 7;
        for (i in 0...n) {
            x = (x * 75 + 74) % 65537;
            var head = (x % 3 == 0) ? "shared_prefix_long_" : (x % 3 == 1 ? "shared_" : "s");
            a.push(head + (x % 37) + tails[x % tails.length]);
        }
        return a;
    }

    // Every 250th element.
    static function sample<T>(a:Array<T>):String {
        return [for (i in 0...Std.int(a.length / 250)) a[i * 250]].join(",");
    }

    // Vector.sort where the target has it (neko's Vector does not sort).
    static function sortVector<T>(v:Vector<T>, f:(T, T) -> Int):Vector<T> {
        #if neko
        var a = v.toArray();
        a.sort(f);
        return Vector.fromArrayCopy(a);
        #else
        v.sort(f);
        return v;
        #end
    }

    static function check<T>(name:String, a:Array<T>, before:(T, T) -> Bool) {
        var ok = true;
        for (i in 1...a.length) if (before(a[i], a[i - 1])) ok = false;
        trace(name + " " + a.length + " " + ok + " " + a[0] + " " + a[a.length >> 1] + " " + a[a.length - 1]);
    }

    static function main() {
        var base = ints(3000, 12345);
        var a = base.copy();
        a.sort(function(x, y) return x - y);
        check("ints up", a, function(x, y) return x < y);
        trace(a.slice(0, 12).join(","));
        a = base.copy();
        a.sort(function(x, y) return y - x);
        check("ints down", a, function(x, y) return x > y);
        a = base.copy();
        a.sort(function(x, y) return x < y ? -1 : x > y ? 1 : 0);
        check("ints three-way", a, function(x, y) return x < y);
        a = base.copy();
        a.sort(function(x, y) return x > y ? -1 : x < y ? 1 : 0);
        check("ints three-way down", a, function(x, y) return x > y);

        var w = words(3000);
        var b = w.copy();
        b.sort(function(x, y) return x < y ? -1 : x > y ? 1 : 0);
        check("words", b, function(x, y) return x < y);
        trace(sample(b));
        b = w.copy();
        b.sort(function(x, y) return y < x ? -1 : y > x ? 1 : 0);
        check("words down", b, function(x, y) return x > y);

        var v = sortVector(Vector.fromArrayCopy(base), function(x, y) return x - y);
        var va = v.toArray();
        check("vector ints", va, function(x, y) return x < y);
        trace(va.slice(0, 12).join(","));
        var vw = sortVector(Vector.fromArrayCopy(w), function(x, y) return x < y ? -1 : x > y ? 1 : 0);
        var vwa = vw.toArray();
        check("vector words", vwa, function(x, y) return x < y);
        trace(sample(vwa));
    }
}
