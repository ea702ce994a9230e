// The base class of every error a script can throw or catch. The engine's own
// errors are made through this class's allocator and constructor, so their
// `name`, `message` and `errorID` read as a script-made error's do.
package {

[Native(instance="error_object::error_allocator", call="construct_call_handler")]
public dynamic class Error {
    public var name:*;
    public var message:*;
    private var _id:int;

    public static const length:int = 1;

    {
        initCustomPrototype();
        this.prototype.name = "Error";
        this.prototype.message = "Error";
        this.prototype.toString = function():String {
            // Read by name: the prototypes of the subclasses are no Error objects.
            var e:* = this;
            if (e.message === "") {
                return e.name;
            }
            return e.name + ": " + e.message;
        };
        Object._setPropertyIsEnumerable(this.prototype, "toString", false);
    }

    public function Error(message:* = "", id:* = 0) {
        this.message = message;
        this._id = id;
        this.name = Error.prototype.name;
    }

    public function get errorID():int {
        return this._id;
    }

    [Native]
    public native function getStackTrace():String;

    [Native]
    public static native function getErrorMessage(index:int):String;

    // Throws a new `type` made with the message table's text of `index`,
    // %1 to %6 filled from `rest`.
    [Native]
    public static native function throwError(type:Class, index:uint, ...rest):*;

    [Native]
    private static native function initCustomPrototype():void;
}

}
