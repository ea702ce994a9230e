// Vectors, dictionaries and E4X XML through ByteArray.writeObject and
// readObject, and through a shared object that a second run of the movie
// reads back from storage.
import flash.Vector;
import flash.geom.Point;
import flash.net.SharedObject;
import flash.utils.ByteArray;
import flash.utils.Dictionary;

class AmfValues {
    static function hex(b:ByteArray):String {
        var s = "";
        for (i in 0...b.length) {
            var h = StringTools.hex(b[i], 2);
            s += h.toLowerCase();
        }
        return s;
    }

    static function qname(v:Dynamic):String {
        return untyped __global__["flash.utils.getQualifiedClassName"](v);
    }

    static function roundTrip(v:Dynamic):Dynamic {
        var b = new ByteArray();
        b.writeObject(v);
        b.position = 0;
        var back:Dynamic = b.readObject();
        if (b.position != b.length) trace("left " + (b.length - b.position));
        return back;
    }

    // The keys as they are (object keys stay objects).
    static function keyList(d:Dictionary):Array<Dynamic> {
        var out:Array<Dynamic> = [];
        var c:Dynamic = d;
        var i = 0;
        while (untyped __has_next__(c, i)) out.push(untyped __forin__(c, i));
        return out;
    }

    static function keys(d:Dictionary):String {
        var names = [];
        for (k in keyList(d)) names.push(Std.isOfType(k, String) ? "'" + k + "'" : "" + k);
        names.sort(Reflect.compare);
        return names.join(",");
    }

    static function main() {
        untyped __global__["flash.net.registerClassAlias"]("pt", Point);

        var ints = new Vector<Int>(3, true);
        ints[0] = 1;
        ints[1] = -2;
        ints[2] = 2147483647;
        var b = new ByteArray();
        b.writeObject(ints);
        trace("int bytes " + hex(b));
        var ints2:Vector<Int> = roundTrip(ints);
        trace("int " + ints2.join(",") + " fixed " + ints2.fixed + " " + qname(ints2));

        var uints = new Vector<UInt>();
        uints.push(cast 4000000000.0);
        uints.push(5);
        var uints2:Vector<UInt> = roundTrip(uints);
        trace("uint " + uints2.join(",") + " fixed " + uints2.fixed);

        var nums = new Vector<Float>();
        nums.push(0.5);
        nums.push(-1e300);
        var nums2:Vector<Float> = roundTrip(nums);
        trace("number " + nums2.join(","));

        var pts = new Vector<Point>();
        pts.push(new Point(1, 2));
        pts.push(null);
        b = new ByteArray();
        b.writeObject(pts);
        var pts2:Vector<Point> = roundTrip(pts);
        trace("points " + qname(pts2) + " " + pts2.length + " " + Std.isOfType(pts2[0], Point) + " " + pts2[0].x + " " + pts2[0].y + " " + pts2[1]);
        pts2.push(new Point(3, 4));
        trace("points take points " + pts2.length);

        var strs = new Vector<String>();
        strs.push("a");
        strs.push("\u00e9");
        // String has no alias: the element class read back is Object.
        var strs2:Dynamic = roundTrip(strs);
        trace("strings " + strs2.join("|") + " " + qname(strs2));

        var d = new Dictionary(true);
        var dd:Dynamic = d;
        dd.name = 1;
        untyped d[7] = "seven";
        var d2:Dictionary = roundTrip(d);
        var dd2:Dynamic = d2;
        trace("dictionary keys " + keys(d2) + " name " + dd2.name + " 7 " + untyped d2[7]);

        // A vector that holds itself through an object comes back holding itself.
        var loop = new Vector<Dynamic>();
        loop.push({back: loop});
        var loop2:Vector<Dynamic> = roundTrip(loop);
        trace("loop " + (loop2[0].back == loop2));

        var x:flash.xml.XML = new flash.xml.XML("<a b=\"1\"><c>t</c></a>");
        var x2:flash.xml.XML = roundTrip(x);
        trace("xml " + x2.toXMLString().split("\n").join("/") + " " + x2.c);

        var so = SharedObject.getLocal("amfvalues");
        if (so.data.ints == null) {
            so.data.ints = ints;
            so.data.pts = pts;
            so.data.dict = d;
            so.data.xml = x;
            trace("stored " + so.flush());
        } else {
            var v:Vector<Int> = so.data.ints;
            trace("stored ints " + v.join(",") + " fixed " + v.fixed);
            var p:Vector<Point> = so.data.pts;
            trace("stored points " + p.length + " " + p[0].x + " " + p[1]);
            trace("stored dictionary keys " + keys(so.data.dict));
            trace("stored xml " + so.data.xml.c);
        }
    }
}
