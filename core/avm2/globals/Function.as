// The class of function objects. Its class initializer makes
// Function.prototype (a function that does nothing), then installs Object's
// prototype functions and its own.
package {

[Native(construct="globals::function::function_constructor", call="construct_call_handler")]
public dynamic class Function {
    public static const length:int = 1;

    {
        _initFunctionClass();
        Object.init();
        this.prototype.apply = function(thisArg:* = undefined, argArray:* = undefined):* {
            var f:Function = this;
            return f.AS3::apply(thisArg, argArray);
        };
        this.prototype.call = function(thisArg:* = undefined, ...args):* {
            var f:Function = this;
            return f.AS3::apply(thisArg, args);
        };
        this.prototype.toString = function():String {
            return "function Function() {}";
        };
        this.prototype.toLocaleString = this.prototype.toString;
        Object._setPropertyIsEnumerable(this.prototype, "apply", false);
        Object._setPropertyIsEnumerable(this.prototype, "call", false);
        Object._setPropertyIsEnumerable(this.prototype, "toString", false);
        Object._setPropertyIsEnumerable(this.prototype, "toLocaleString", false);
    }

    [Native] [FastCall]
    public native function get prototype():*;
    [Native] [FastCall]
    public native function set prototype(p:*):void;
    [Native]
    public native function get length():int;

    [Native]
    AS3 native function apply(thisArg:* = undefined, argArray:* = undefined):*;
    [Native]
    AS3 native function call(thisArg:* = undefined, ...args):*;

    [Native]
    private static native function _initFunctionClass():void;

    public static function createDummyFunction():Function {
        return function():* {};
    }
}

}
