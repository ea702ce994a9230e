// Number arithmetic: fractions, rounding, the square root and large values.
class FloatArith {
    static function main() {
        trace(0.1 + 0.2);
        trace(1 / 3);
        trace(2.5 * 4);
        trace(Math.sqrt(2));
        trace(Math.floor(-2.5));
        trace(Math.round(2.5));
        trace(1e21 * 10);
        trace(-0.5 * 3);
        var x = 1.0;
        for (i in 0...10) x = x * 1.5;
        trace(x);
    }
}
