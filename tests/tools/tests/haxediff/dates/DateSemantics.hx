// What only AS3's Date does: absent arguments keep a field and undefined
// ones invalidate it, setters on invalid dates, the range ends, Date called
// as a function, its prototype and its text forms (Haxe replaces the
// prototype's toString: toJSON shows the native one). Run with TZ=Europe/Berlin.
class DateSemantics {
    static var D:Dynamic = untyped __global__["Date"];

    static function make(?a:Dynamic, ?b:Dynamic, ?c:Dynamic, ?d:Dynamic):Dynamic {
        return untyped __new__(D, a, b, c, d);
    }

    static function main() {
        var none:Dynamic = {};
        var undef:Dynamic = none.missing;
        trace(D.length);
        trace(untyped __typeof__(D()));
        var proto:Dynamic = D.prototype;
        trace(proto.getTime() + " " + proto.toString() + " " + (proto.constructor == D));
        var keys = [];
        for (k in Reflect.fields(proto)) keys.push(k);
        trace(keys.length);
        for (t in [0.0, 1.9, -1.9, 8210266876799999.0, 8210266876800000.0, -8334601228800000.0,
                   -8334601228800001.0, 8.64e15, Math.NaN, Math.POSITIVE_INFINITY]) {
            var d:Dynamic = untyped __new__(D, t);
            trace(t + " -> " + d.getTime() + " " + d.toUTCString());
        }
        var n:Dynamic = untyped __new__(D, null);
        trace(n.getTime());
        trace(D.UTC(2000, 0) + " " + D.UTC(99, 0) + " " + D.UTC(-5, 0) + " " + D.UTC(100, 0) + " "
            + D.UTC(2000, 0, 1, 0, 0, 0, 1.9) + " " + D.UTC(275760, 8, 13) + " " + D.UTC(2000, 0, 1e14));
        var d:Dynamic = untyped __new__(D, 2000, 0, 31, 24);
        trace(d.toString());
        trace(untyped __new__(D, 2000, 0, 1, Math.NaN).getTime());
        d = untyped __new__(D, 2000, 5, 15, 12, 30, 45, 500);
        trace(d.setHours() + " " + d.toString() + " " + d.getMilliseconds());
        trace(d.setHours(undef) + " " + d.toString());
        d = untyped __new__(D, 2000, 5, 15, 12, 30, 45, 500);
        trace(d.setFullYear(99) + " " + d.getFullYear());
        trace(d.setMinutes(5, undef) + " " + d.getTime());
        var bad:Dynamic = untyped __new__(D, Math.NaN);
        trace(bad.setMonth(1) + " " + bad.getTime());
        trace(bad.setFullYear(2000) + " " + bad.toString());
        bad = untyped __new__(D, Math.NaN);
        trace(bad.setUTCFullYear(2000) + " " + bad.toUTCString());
        bad = untyped __new__(D, Math.NaN);
        trace(bad.setFullYear() + " " + bad.toString());
        d = untyped __new__(D, 0);
        trace(d.getUTCDay() + " " + d.getDay() + " " + d.getTimezoneOffset());
        trace(d.toString() + "|" + d.toDateString() + "|" + d.toTimeString() + "|" + d.toLocaleString() + "|"
            + d.toLocaleDateString() + "|" + d.toLocaleTimeString() + "|" + d.toUTCString() + "|" + d.toJSON("x"));
        trace(d.valueOf() + " " + d.time + " " + d.fullYear + " " + d.monthUTC + " " + d.day + " " + d.timezoneOffset);
        d.time = 86400000;
        d.hoursUTC = 5;
        trace(d.toUTCString());
        trace(D.parse("Sat Jan 1 00:00:00 GMT+0100 2000") + " " + D.parse("Jan 2 2000") + " " + D.parse("jan 2 2000"));
        trace(untyped __new__(D, "Jan 1 2000 UTC-0500").getTime());
        trace(untyped __new__(D, 2021, 2, 28, 2, 30).toString());
        trace(untyped __new__(D, 2021, 9, 31, 2, 30).getTime());
        d = untyped __new__(D, 1635640200000.0);
        trace(d.toString() + " " + d.setMinutes() + " " + d.toString());
        d = untyped __new__(D, 10000, 0, 1);
        trace(d.toDateString() + " " + untyped __new__(D, 0, 0, 1).getFullYear() + " "
            + untyped __new__(D, -1, 0, 1).toDateString());
        // The constructor converts each argument given once, from left to right.
        var order = [];
        function arg(name:String, v:Float):Dynamic {
            var o:Dynamic = {};
            o.valueOf = function() {
                order.push(name);
                return v;
            };
            return o;
        }
        d = untyped __new__(D, arg("year", 2000), arg("month", 5), arg("day", 15), arg("hour", 12));
        trace(d.toString() + " " + order.join(","));
        // No argument, one undefined, or undefined then 5: the current time.
        var now:Float = untyped __new__(D).getTime();
        var near = function(t:Float) return Math.abs(t - now) < 60000;
        trace(near(untyped __new__(D, undef).getTime()) + " " + near(untyped __new__(D, undef, 5).getTime()) + " "
            + (untyped __new__(D).getFullYear() >= 2024));
    }
}
