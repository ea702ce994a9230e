// Elements of Array, Vector and ByteArray read and written by a number key
// (int, uint or Number) and by the key's text, which always takes the
// ordinary name lookup: each line shows both, and they must agree. Holes,
// reads past the length through the prototype, negative, fractional, NaN and
// out-of-range keys, fixed vectors, element coercions, byte array growth,
// and a ByteArray subclass and a Proxy, whose keys reach their own code. The
// expected lines are in ElementAccess.txt.
import flash.Vector;
import flash.utils.ByteArray;
import flash.utils.Proxy;

class Bytes4 extends ByteArray {
    public function new() {
        super();
        length = 4;
    }
}

class Names extends Proxy {
    public var log:Array<String> = [];

    public function new() {
        super();
    }

    @:ns("http://www.adobe.com/2006/actionscript/flash/proxy")
    override function getProperty(name:Dynamic):Dynamic {
        log.push("get " + name);
        return "p" + name;
    }

    @:ns("http://www.adobe.com/2006/actionscript/flash/proxy")
    override function setProperty(name:Dynamic, value:Dynamic):Void {
        log.push("set " + name + "=" + value);
    }
}

class ElementAccess {
    // The value read, or the error's id.
    static function read(o:Dynamic, k:Dynamic):String {
        try {
            var v:Dynamic = o[k];
            return Std.string(v);
        } catch (e:flash.errors.Error) {
            return "error " + e.errorID;
        }
    }

    // "ok" or the error's id.
    static function write(o:Dynamic, k:Dynamic, v:Dynamic):String {
        try {
            o[k] = v;
            return "ok";
        } catch (e:flash.errors.Error) {
            return "error " + e.errorID;
        }
    }

    // A read by the key, then by its text.
    static function both(o:Dynamic, k:Dynamic):String {
        return read(o, k) + " | " + read(o, Std.string(k));
    }

    static function keys():Array<Dynamic> {
        var nan = Math.NaN;
        var negZero = -0.0;
        var two:Dynamic = 2.0;
        return [0, 1, two, negZero, 1.5, nan, -1, 3, 4, 9, 2147483647, 2147483648.0, 4294967294.0, 4294967295.0];
    }

    static function array3():Array<Dynamic> {
        var a:Array<Dynamic> = [10, 20, 30];
        a[5] = 50; // holes at 3 and 4
        return a;
    }

    static function vector3(fixed:Bool):Vector<Int> {
        var v = new Vector<Int>(3, fixed);
        for (i in 0...3) v[i] = (i + 1) * 10;
        return v;
    }

    static function bytes3():ByteArray {
        var b = new ByteArray();
        b.writeByte(10);
        b.writeByte(20);
        b.writeByte(30);
        return b;
    }

    static function main() {
        var proto:Dynamic = untyped Array.prototype;
        proto[4] = "p4";

        // Reads.
        for (k in keys()) trace("array read " + k + " " + both(array3(), k));
        for (k in keys()) trace("vector read " + k + " " + both(vector3(false), k));
        for (k in keys()) trace("bytes read " + k + " " + both(bytes3(), k));
        for (k in keys()) trace("subclass read " + k + " " + both(new Bytes4(), k));

        // Writes: the same write by the key and by its text on two fresh
        // objects, then what each holds.
        for (k in keys()) {
            var a = array3(), t = array3();
            var w = write(a, k, "w") + " " + write(t, Std.string(k), "w");
            trace("array write " + k + " " + w + " " + read(a, "length") + " " + read(t, "length") + " " + read(a, k) + " " + read(t, k) + " "
                + a[0] + a[1] + a[2]);
        }
        for (fixed in [false, true])
            for (k in keys()) {
                var v = vector3(fixed), t = vector3(fixed);
                var w = write(v, k, 7) + " " + write(t, Std.string(k), 7);
                trace("vector write " + fixed + " " + k + " " + w + " " + v.join(",") + " | " + t.join(","));
            }
        for (k in keys()) {
            var b = bytes3(), t = bytes3();
            var w = write(b, k, 300) + " " + write(t, Std.string(k), 300);
            trace("bytes write " + k + " " + w + " " + (k < 16 ? b.length + " " + t.length + " " + read(b, k) + " " + read(t, k) : ""));
        }

        // Values a typed vector coerces on the way in.
        var values:Array<Dynamic> = [7.9, -7.9, "8", null, true, 4294967295.0, Math.NaN];
        for (i in 0...values.length) {
            var x = vector3(false), y = vector3(false);
            write(x, 1, values[i]);
            write(y, "1", values[i]);
            trace("int coerce " + values[i] + " " + x[1] + " " + y[1]);
        }
        for (i in 0...values.length) {
            var x = new Vector<UInt>(2), y = new Vector<UInt>(2);
            write(x, 1, values[i]);
            write(y, "1", values[i]);
            trace("uint coerce " + values[i] + " " + x[1] + " " + y[1]);
        }
        for (i in 0...values.length) {
            var x = new Vector<Float>(2), y = new Vector<Float>(2);
            write(x, 1, values[i]);
            write(y, "1", values[i]);
            trace("number coerce " + values[i] + " " + x[1] + " " + y[1]);
        }
        for (i in 0...values.length) {
            var x = new Vector<String>(2), y = new Vector<String>(2);
            write(x, 1, values[i]);
            write(y, "1", values[i]);
            trace("string coerce " + values[i] + " " + x[1] + " " + y[1]);
        }
        var uints = new Vector<UInt>(1);
        write(uints, 0, -1);
        trace("uint wrap " + uints[0] + " " + (uints[0] > 0));
        for (i in 0...values.length) {
            var x = bytes3(), y = bytes3();
            write(x, 1, values[i]);
            write(y, "1", values[i]);
            trace("byte coerce " + values[i] + " " + x[1] + " " + y[1]);
        }
        // Byte array growth: zeros up to the written index.
        var g = bytes3();
        write(g, 3, 1);
        write(g, 9, 2);
        var gs = [for (i in 0...g.length) g[i]];
        trace("bytes grown " + g.length + " " + gs.join(","));
        var gsub = new Bytes4();
        write(gsub, 6, 1);
        trace("subclass grown " + gsub.length + " " + gsub[6] + " " + gsub[3]);

        // A Proxy's own code sees every key as its text.
        var p = new Names();
        for (k in [1, 2.0, 1.5, -1]) {
            read(p, k);
            write(p, k, 5);
        }
        trace("proxy " + p.log.join(";"));
        proto[4] = null;
        untyped __delete__(proto, "4");
    }
}
