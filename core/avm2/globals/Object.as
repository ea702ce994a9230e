// The root of the class tree. Calling Object converts (a value that is not
// undefined or null comes back unchanged); `init` installs the prototype
// functions once, from Function's class initializer.
package {

[Native(construct="globals::object::object_constructor", call="construct_call_handler")]
public dynamic class Object {
    private static var _isPrototypeInitialized:Boolean = false;
    public static const length:int = 1;

    public function Object() {}

    [Native]
    AS3 native function isPrototypeOf(v:* = undefined):Boolean;
    [Native]
    AS3 native function hasOwnProperty(name:* = undefined):Boolean;
    [Native]
    AS3 native function propertyIsEnumerable(name:* = undefined):Boolean;

    [Native]
    public static native function _setPropertyIsEnumerable(obj:Object, name:String, isEnum:Boolean):void;
    [Native] [FastCall]
    public static native function _toString(obj:Object):String;

    public static function init():void {
        if (_isPrototypeInitialized) {
            return;
        }
        _isPrototypeInitialized = true;
        var proto:* = Object.prototype;
        proto.isPrototypeOf = function(v:* = undefined):Boolean {
            var self:Object = this;
            return self.AS3::isPrototypeOf(v);
        };
        proto.hasOwnProperty = function(name:* = undefined):Boolean {
            var self:Object = this;
            return self.AS3::hasOwnProperty(name);
        };
        proto.propertyIsEnumerable = function(name:* = undefined):Boolean {
            var self:Object = this;
            return self.AS3::propertyIsEnumerable(name);
        };
        proto.setPropertyIsEnumerable = function(name:String, isEnum:Boolean):void {
            Object._setPropertyIsEnumerable(this, name, isEnum);
        };
        proto.toString = function():String {
            return Object._toString(this);
        };
        proto.toLocaleString = proto.toString;
        proto.valueOf = function():* {
            return this;
        };
        _setPropertyIsEnumerable(proto, "isPrototypeOf", false);
        _setPropertyIsEnumerable(proto, "hasOwnProperty", false);
        _setPropertyIsEnumerable(proto, "propertyIsEnumerable", false);
        _setPropertyIsEnumerable(proto, "setPropertyIsEnumerable", false);
        _setPropertyIsEnumerable(proto, "toString", false);
        _setPropertyIsEnumerable(proto, "toLocaleString", false);
        _setPropertyIsEnumerable(proto, "valueOf", false);
    }
}

}
