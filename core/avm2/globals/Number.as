// Number values are primitives: calling or constructing the class converts.
// int and uint values dispatch through this class too, so its natives format
// every numeric value.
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

    {
        Boolean.initPrototype();
        var proto:* = this.prototype;
        proto.toExponential = function(p:* = 0):String {
            return Number(this).AS3::toExponential(p);
        };
        proto.toFixed = function(p:* = 0):String {
            return Number(this).AS3::toFixed(p);
        };
        proto.toPrecision = function(p:* = 0):String {
            return Number(this).AS3::toPrecision(p);
        };
        proto.toString = function(radix:* = 10):String {
            if (this === Number.prototype) {
                return "0";
            }
            if (!(this is Number)) {
                Error.throwError(TypeError, 1004, "Number.prototype.toString");
            }
            return Number(this).AS3::toString(radix);
        };
        proto.toLocaleString = proto.toString;
        proto.valueOf = function():* {
            if (this === Number.prototype) {
                return 0;
            }
            if (!(this is Number)) {
                Error.throwError(TypeError, 1004, "Number.prototype.valueOf");
            }
            return this;
        };
        Object._setPropertyIsEnumerable(proto, "toExponential", false);
        Object._setPropertyIsEnumerable(proto, "toFixed", false);
        Object._setPropertyIsEnumerable(proto, "toPrecision", false);
        Object._setPropertyIsEnumerable(proto, "toString", false);
        Object._setPropertyIsEnumerable(proto, "toLocaleString", false);
        Object._setPropertyIsEnumerable(proto, "valueOf", false);
    }

    public function Number(value:* = 0) {}

    [Native]
    AS3 native function toString(radix:* = 10):String;
    [Native]
    AS3 native function valueOf():Number;

    AS3 function toExponential(p:* = 0):String {
        return _convert(this, int(p), 0);
    }

    AS3 function toFixed(p:* = 0):String {
        return _convert(this, int(p), 1);
    }

    AS3 function toPrecision(p:* = 0):String {
        if (p == undefined) {
            return this.AS3::toString();
        }
        return _convert(this, int(p), 2);
    }

    // mode 0: exponential, 1: fixed, 2: precision.
    [Native]
    private static native function _convert(n:Number, digits:int, mode:int):String;

    // The functions of Math, seen by the class library alone.
    [Native] [FastCall] [API("VM_INTERNAL")]
    public static native function abs(x:Number):Number;
    [Native] [FastCall] [API("VM_INTERNAL")]
    public static native function acos(x:Number):Number;
    [Native] [FastCall] [API("VM_INTERNAL")]
    public static native function asin(x:Number):Number;
    [Native] [FastCall] [API("VM_INTERNAL")]
    public static native function atan(x:Number):Number;
    [Native] [FastCall] [API("VM_INTERNAL")]
    public static native function ceil(x:Number):Number;
    [Native] [FastCall] [API("VM_INTERNAL")]
    public static native function cos(x:Number):Number;
    [Native] [FastCall] [API("VM_INTERNAL")]
    public static native function exp(x:Number):Number;
    [Native] [FastCall] [API("VM_INTERNAL")]
    public static native function floor(x:Number):Number;
    [Native] [FastCall] [API("VM_INTERNAL")]
    public static native function log(x:Number):Number;
    [Native] [FastCall] [API("VM_INTERNAL")]
    public static native function round(x:Number):Number;
    [Native] [FastCall] [API("VM_INTERNAL")]
    public static native function sin(x:Number):Number;
    [Native] [FastCall] [API("VM_INTERNAL")]
    public static native function sqrt(x:Number):Number;
    [Native] [FastCall] [API("VM_INTERNAL")]
    public static native function tan(x:Number):Number;
    [Native] [FastCall] [API("VM_INTERNAL")]
    public static native function atan2(y:Number, x:Number):Number;
    [Native] [FastCall] [API("VM_INTERNAL")]
    public static native function max(a:Number = -Infinity, b:Number = -Infinity, ...rest):Number;
    [Native] [FastCall] [API("VM_INTERNAL")]
    public static native function min(a:Number = Infinity, b:Number = Infinity, ...rest):Number;
    [Native] [FastCall] [API("VM_INTERNAL")]
    public static native function pow(x:Number, y:Number):Number;
    [Native] [FastCall] [API("VM_INTERNAL")]
    public static native function random():Number;
}

}
