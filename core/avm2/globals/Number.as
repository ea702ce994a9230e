// Number values are primitives: calling or constructing the class converts.
package {

[Native(construct="globals::number::number_constructor", call="globals::number::call_handler")]
public final class Number {
    public static const length:int = 1;

    public static const MAX_VALUE:Number = 1.7976931348623157e+308;
    public static const MIN_VALUE:Number = 2.2250738585072014e-308;
    public static const NaN:Number = 0 / 0;
    public static const NEGATIVE_INFINITY:Number = -1 / 0;
    public static const POSITIVE_INFINITY:Number = 1 / 0;
    public static const E:Number = 2.718281828459045;
    public static const PI:Number = 3.141592653589793;
    public static const SQRT2:Number = 1.4142135623730951;
    public static const SQRT1_2:Number = 0.7071067811865476;
    public static const LN2:Number = 0.6931471805599453;
    public static const LN10:Number = 2.302585092994046;
    public static const LOG2E:Number = 1.4426950408889634;
    public static const LOG10E:Number = 0.4342944819032518;

    public function Number(value:* = 0) {}
}

}
