// Array and Vector behaviour that depends on the SWF version of the movie
// (concat placement, the legacy numeric comparison, the rounding of a
// comparison function's result) and the sort options, which only the AS3
// target has. The expected lines are in ArraySort.txt.
import flash.Vector;

class ArraySort {
    static function ints(values:Array<Int>):Vector<Int> {
        var v = new Vector<Int>();
        for (x in values) v.push(x);
        return v;
    }

    // "ok" or the error's id.
    static function err(f:Void->Void):String {
        try {
            f();
            return "ok";
        } catch (e:flash.errors.Error) {
            return "error " + e.errorID;
        }
    }

    static function main() {
        // Concat: before SWF 11 each later argument lands before the earlier ones.
        var a:Dynamic = ints([1]);
        trace("concat " + a.concat(ints([2, 3]), ints([4, 5])).join(","));
        // The legacy numeric comparison subtracts in 29 bits.
        var r:Dynamic = [268435455, -268435456];
        r.sort(16);
        trace("numeric " + r.join(","));
        // A comparison function's 0.5 is 0 through SWF 12, greater from 13.
        var h:Dynamic = [3, 1, 2];
        h.sort(function(x, y) return 0.5);
        trace("half " + h.join(","));
        var hv:Dynamic = ints([3, 1, 2]);
        hv.sort(function(x, y) return 0.5);
        trace("vector half " + hv.join(","));

        var s:Dynamic = [10, 9, 1];
        s.sort();
        trace("strings " + s.join(","));
        s.sort(16);
        trace("numbers " + s.join(","));
        var u:Dynamic = [2, null, 1];
        u[1] = untyped __global__["undefined"];
        u.sort();
        trace("undefined last " + u.join(",") + " " + u.length);
        u.sort(2);
        trace("descending " + u.join(","));
        var same:Dynamic = [1, 1];
        trace("unique " + same.sort(4) + " " + [1, 2].copy().join(","));
        var w:Dynamic = ["b", "a", "c"];
        trace("indexed " + w.sort(8).join(",") + " " + w.join(","));
        var ci:Dynamic = ["b", "B", "a", "C"];
        ci.sort(1);
        trace("case " + ci.join(","));
        var ns:Dynamic = ["10", "9"];
        ns.sort(16);
        trace("numeric strings " + ns.join(","));

        var objs:Dynamic = [{x: 10, y: "b"}, {x: 9, y: "a"}, {x: 10, y: "a"}];
        objs.sortOn("x");
        trace("sortOn " + [for (o in (objs : Array<Dynamic>)) o.x + o.y].join(","));
        objs.sortOn("x", 16);
        trace("sortOn numeric " + [for (o in (objs : Array<Dynamic>)) o.x + o.y].join(","));
        objs.sortOn(["x", "y"], [16, 2]);
        trace("sortOn fields " + [for (o in (objs : Array<Dynamic>)) o.x + o.y].join(","));
        objs.sortOn(["y", "x"], [16]);
        trace("sortOn short options " + [for (o in (objs : Array<Dynamic>)) o.x + o.y].join(","));
        trace("sortOn indexed " + objs.sortOn("y", 8).join(","));

        var sp:Dynamic = ints([1, 2, 3, 4]);
        trace("splice " + sp.splice(1, -1).join(",") + " " + sp.join(","));
        var sp2:Dynamic = ints([1, 2, 3, 4]);
        trace("splice end " + sp2.splice(-2, 1).join(",") + " " + sp2.join(","));
        trace("indexOf " + ints([1, 2, 3]).indexOf(3, -1) + " " + new Vector<Int>().lastIndexOf(1));
        var numeric:Dynamic = ints([10, 9, 1]);
        numeric.sort(16 | 2);
        trace("vector numeric " + numeric.join(","));
        var kept:Dynamic = ints([3, 1, 2]);
        trace("vector indexed " + (kept.sort(8) == kept) + " " + kept.join(","));
        var fixed:Dynamic = new Vector<Int>(3, true);
        trace("fixed " + fixed.join(",") + " " + fixed.fixed + " " + fixed.unshift());
        fixed.reverse();
        fixed.splice(0, 1);
        trace("fixed splice " + fixed.length);
        var strs:Dynamic = new Vector<String>(2);
        trace("strings default " + strs.join(",") + " " + strs.join(null));
        var popped:Dynamic = new Vector<Int>();
        var popped2:Dynamic = new Vector<String>();
        trace("pop " + popped.pop() + " " + popped2.pop());
        var mixed:Array<Int> = cast ([1.5, "2", 3] : Array<Dynamic>);
        var converted:Dynamic = Vector.ofArray(mixed);
        trace("converted " + converted.join(","));
        var mapped:Dynamic = ints([1, 2]);
        trace("map null " + mapped.map(null).join(",") + " filter null " + mapped.filter(null).length);
        var ta:Dynamic = [1, [2, 3], null];
        trace("toString " + ta.toString() + " " + ta);
        var fx:Dynamic = new Vector<Int>(2, true);
        trace("fixed push " + err(function() fx.push(1)) + " " + err(function() fx.push()) + " unshift " + fx.unshift());
        trace("fixed length " + err(function() fx.length = 2) + " pop " + err(function() fx.pop()));
        trace("concat null " + err(function() fx.concat(null)) + " undefined " + err(function() fx.concat(untyped __global__["undefined"])));
        trace("concat other " + err(function() fx.concat(new Vector<String>())));
        trace("fixed concat " + err(function() fx.concat(ints([1]))) + " " + fx.concat().length);
        var nan:Dynamic = new Vector<Float>();
        nan.push(1);
        nan.push(Math.NaN);
        trace("vector NaN " + err(function() nan.sort(16)));
        trace("call handler " + err(function() Vector.ofArray(cast 5)));
        trace("new Array " + err(function() untyped __new__(Array, 3.5)) + " " + err(function() untyped __new__(Array, -1)));
        var ar:Dynamic = [1, Math.NaN];
        trace("NaN " + err(function() ar.sort(16)) + " " + ar.join(","));
        var au:Dynamic = [1, 2];
        au[1] = untyped __global__["undefined"];
        trace("undefined " + err(function() au.sort(16)));
        var sa:Dynamic = [1, 2];
        trace("sort args " + err(function() sa.sort(null)) + " " + err(function() sa.sort("x")) + " "
            + err(function() sa.sort(function(x, y) return 0, untyped __global__["undefined"])));
        var withNull:Dynamic = [{x: 1}, null];
        trace("sortOn null " + err(function() withNull.sortOn("x")));
        trace("not an array " + err(function() untyped Array.prototype.join.call({})));
        var thrower:Dynamic = [3, 1, 2];
        trace("thrown " + err(function() thrower.sort(function(x, y) { throw new flash.errors.Error("no", 7); return 0; }))
            + " " + thrower.join(","));
        var pushed:Array<Int> = [1];
        trace("proto " + untyped __typeof__(Array.prototype.join) + " "
            + Reflect.callMethod(pushed, Reflect.field(pushed, "push"), [2, 3]) + " " + pushed.join(","));
        var lenArr:Dynamic = untyped __new__(Array, 3);
        trace("length " + lenArr.length + " " + untyped __new__(Array, "3").length);
        // A comparison function that throws after some calls: the sort ends
        // with its error and leaves the elements as they were.
        var calls = 0;
        var later:Dynamic = [5, 3, 1, 4, 2, 6];
        trace("thrown later " + err(function() later.sort(function(x, y) {
            if (++calls == 5) throw new flash.errors.Error("no", 8);
            return x - y;
        })) + " " + calls + " " + later.join(","));
        calls = 0;
        var laterVector:Dynamic = ints([5, 3, 1, 4, 2, 6]);
        trace("vector thrown later " + err(function() laterVector.sort(function(x, y) {
            if (++calls == 5) throw new flash.errors.Error("no", 8);
            return x - y;
        })) + " " + calls + " " + laterVector.join(","));
        // Elements read and written by an int index and by its text alike.
        var vi = new Vector<Int>();
        vi[0] = 5;
        vi[1] = 6;
        var dv:Dynamic = vi;
        dv[2] = 7.9;
        untyped dv["3"] = 8;
        trace("vector index " + vi.join(",") + " " + vi[1] + " " + untyped dv["1"] + " " + err(function() vi[5] = 1) + " "
            + err(function() untyped dv["5"] = 1) + " " + err(function() vi[vi[0] - 1] += 1) + " " + err(function() untyped dv["4"] += 1) + " "
            + err(function() dv[-1] = 1));
        var vf = new Vector<Int>(2, true);
        var df:Dynamic = vf;
        df[1] = 4;
        trace("fixed index " + err(function() df[2] = 1) + " " + err(function() untyped df["2"] = 1) + " " + vf.join(","));
        var vs:Dynamic = new Vector<String>();
        vs[0] = 5;
        untyped vs["1"] = 6;
        trace("string index " + vs.join(",") + " " + (vs[0] == "5") + " " + (vs[1] == "6"));
    }
}
