// Math holds constants and functions only: it can be neither called nor
// constructed.
package {

[Native(instance="globals::math::math_allocator", call="globals::math::call_handler")]
public final class Math {
    public static const E:Number = 2.718281828459045;
    public static const LN10:Number = 2.302585092994046;
    public static const LN2:Number = 0.6931471805599453;
    public static const LOG10E:Number = 0.4342944819032518;
    public static const LOG2E:Number = 1.4426950408889634;
    public static const PI:Number = 3.141592653589793;
    public static const SQRT1_2:Number = 0.7071067811865476;
    public static const SQRT2:Number = 1.4142135623730951;
}

}
