// int values are primitives: calling or constructing the class converts.
package {

[Native(construct="globals::int_::int_constructor", call="globals::int_::call_handler")]
public final class int {
    public static const length:int = 1;

    public static const MIN_VALUE:int = -2147483648;
    public static const MAX_VALUE:int = 2147483647;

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
            if (this === int.prototype) {
                return "0";
            }
            if (!(this is int)) {
                Error.throwError(TypeError, 1004, "int.prototype.toString");
            }
            return Number(this).AS3::toString(radix);
        };
        proto.toLocaleString = proto.toString;
        proto.valueOf = function():* {
            if (this === int.prototype) {
                return 0;
            }
            if (!(this is int)) {
                Error.throwError(TypeError, 1004, "int.prototype.valueOf");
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

    public function int(value:* = 0) {}


    // int values dispatch through Number: these run Number's natives.
    [Native]
    AS3 native function toExponential(p:* = 0):String;
    [Native]
    AS3 native function toFixed(p:* = 0):String;
    [Native]
    AS3 native function toPrecision(p:* = 0):String;
    [Native]
    AS3 native function toString(radix:* = 10):String;
    [Native]
    AS3 native function valueOf():int;
}

}
