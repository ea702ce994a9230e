// Boolean values are primitives: calling or constructing the class converts.
package {

[Native(construct="globals::boolean::boolean_constructor", call="globals::boolean::call_handler")]
public final class Boolean {
    public static const length:int = 1;

    // Installed from Number's class initializer: this class's runs before
    // Function's, when no function object can be made yet.
    internal static function initPrototype():void {
        var proto:* = Boolean.prototype;
        proto.toString = function():String {
            if (this === Boolean.prototype) {
                return "false";
            }
            if (!(this is Boolean)) {
                Error.throwError(TypeError, 1004, "Boolean.prototype.toString");
            }
            var b:Boolean = this;
            return b.AS3::toString();
        };
        proto.valueOf = function():* {
            if (this === Boolean.prototype) {
                return false;
            }
            if (!(this is Boolean)) {
                Error.throwError(TypeError, 1004, "Boolean.prototype.valueOf");
            }
            return this;
        };
        Object._setPropertyIsEnumerable(proto, "toString", false);
        Object._setPropertyIsEnumerable(proto, "valueOf", false);
    }

    public function Boolean(value:* = undefined) {}

    AS3 function toString():String {
        return this ? "true" : "false";
    }

    AS3 function valueOf():Boolean {
        return this;
    }
}

}
