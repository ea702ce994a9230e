// Int arithmetic: wrapping, integer division, remainders of negative numbers, shifts.
class IntArith {
    static function main() {
        var a = 2147483647;
        var b = -7;
        trace((a + 1) | 0);
        trace(b * 3);
        trace(Std.int(b / 2));
        trace(b % 3);
        trace(17 % -5);
        trace(1 << 31);
        trace(-16 >> 2);
        trace(-16 >>> 28);
        trace(0x7f & 0x3c | 0x100 ^ 0x11);
        var sum = 0;
        for (i in 0...100) sum += i * i;
        trace(sum);
    }
}
