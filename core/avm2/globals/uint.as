// uint values are primitives: calling or constructing the class converts.
package {

[Native(construct="globals::uint::uint_constructor", call="globals::uint::call_handler")]
public final class uint {
    public static const length:int = 1;

    public static const MIN_VALUE:uint = 0;
    public static const MAX_VALUE:uint = 4294967295;

    {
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
            if (this === uint.prototype) {
                return "0";
            }
            if (!(this is Number)) {
                Error.throwError(TypeError, 1004, "uint.prototype.toString");
            }
            return Number(this).AS3::toString(radix);
        };
        proto.toLocaleString = proto.toString;
        proto.valueOf = function():* {
            if (this === uint.prototype) {
                return 0;
            }
            if (!(this is uint)) {
                Error.throwError(TypeError, 1004, "uint.prototype.valueOf");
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

    public function uint(value:* = 0) {}

    // uint values dispatch through Number: these run Number's natives.
    [Native]
    AS3 native function toExponential(p:* = 0):String;
    [Native]
    AS3 native function toFixed(p:* = 0):String;
    [Native]
    AS3 native function toPrecision(p:* = 0):String;
    [Native]
    AS3 native function toString(radix:* = 10):String;
    [Native]
    AS3 native function valueOf():uint;
}

}
