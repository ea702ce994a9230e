// Number text, number reading and Math: the standard string form of numbers,
// parseFloat and parseInt through Std, and Math's functions. Values that neko
// prints its own way (infinities, NaN) are traced as tests.
class Numbers {
    static function show(v:Float) {
        trace(Std.string(v));
    }

    static function read(t:String) {
        trace(Std.parseFloat(t));
    }

    static function main() {
        show(0.1 + 0.2);
        show(1 / 3);
        show(1e21);
        show(1e-7);
        show(0.000001);
        show(123456789.125);
        show(-2.5e-300);
        show(1e300);
        show(2.2250738585072014e-308);
        show(100);
        show(-0.5);
        show(4294967296.5);
        read("  -1.5e3xyz");
        read(".5");
        read("1e");
        read("12.5e-3");
        read("-0.25");
        trace(Std.parseFloat("1e400") == Math.POSITIVE_INFINITY);
        trace(Std.parseFloat("-Infinity x") == Math.NEGATIVE_INFINITY);
        trace(Math.isNaN(Std.parseFloat("abc")));
        trace(Std.parseInt("42"));
        trace(Std.parseInt("-17"));
        trace(Std.parseInt("12abc"));
        trace(Math.floor(-2.5));
        trace(Math.ceil(2.1));
        trace(Math.round(2.5));
        trace(Math.round(-2.5));
        trace(Math.abs(-7.25));
        trace(Math.sqrt(2));
        trace(Math.pow(2, 10));
        trace(Math.pow(2, 0.5));
        trace(Math.isNaN(Math.pow(-8, 1 / 3)));
        trace(Math.max(1, 3));
        trace(Math.min(-4, 2));
        trace(Math.exp(1));
        trace(Math.log(10));
        trace(Math.atan2(1, 1));
        trace(Math.isNaN(Math.NaN));
        trace(Math.isFinite(1 / 0));
        trace(Std.int(3.9));
        trace(Std.int(-3.9));
        var r = Math.random();
        trace(r >= 0 && r < 1);
        var x = 1.0;
        for (i in 0...40) x = x * 1.7;
        trace(x);
    }
}
