// Vector.<*> and every Vector.<T> of a class T: the methods in the AS3 namespace, and prototype functions that
// coerce `this` to this class and call them.
package __AS3__.vec {

[Native(instance="vector_allocator", call="globals::vector::call_handler")]
internal final class Vector$object {
    {
        // Array's prototype functions wait for Function's class, which is
        // initialized after Array's and before this one.
        Array._initPrototype();
        var proto:* = this.prototype;
        proto.concat = function(...rest):Vector$object {
            var self:Vector$object = this;
            return self.AS3::concat.apply(self, rest);
        };
        proto.every = function(callback:* = undefined, thisObject:* = null):Boolean {
            var self:Vector$object = this;
            return self.AS3::every(callback, thisObject);
        };
        proto.filter = function(callback:* = undefined, thisObject:* = null):Vector$object {
            var self:Vector$object = this;
            return self.AS3::filter(callback, thisObject);
        };
        proto.forEach = function(callback:* = undefined, thisObject:* = null):void {
            var self:Vector$object = this;
            self.AS3::forEach(callback, thisObject);
        };
        proto.indexOf = function(searchElement:* = undefined, fromIndex:* = 0):Number {
            var self:Vector$object = this;
            return self.AS3::indexOf(searchElement, fromIndex);
        };
        proto.join = function(separator:* = undefined):String {
            var self:Vector$object = this;
            return self.AS3::join(separator === undefined ? "," : separator);
        };
        proto.lastIndexOf = function(searchElement:* = undefined, fromIndex:* = undefined):Number {
            var self:Vector$object = this;
            return self.AS3::lastIndexOf(searchElement, fromIndex === undefined ? Infinity : fromIndex);
        };
        proto.map = function(callback:* = undefined, thisObject:* = null):* {
            var self:Vector$object = this;
            return self.AS3::map(callback, thisObject);
        };
        proto.pop = function():* {
            var self:Vector$object = this;
            return self.AS3::pop();
        };
        proto.push = function(...rest):uint {
            var self:Vector$object = this;
            return self.AS3::push.apply(self, rest);
        };
        proto.reverse = function():Vector$object {
            var self:Vector$object = this;
            return self.AS3::reverse();
        };
        proto.shift = function():* {
            var self:Vector$object = this;
            return self.AS3::shift();
        };
        proto.slice = function(start:* = undefined, end:* = undefined):Vector$object {
            var self:Vector$object = this;
            return self.AS3::slice(start === undefined ? 0 : start, end === undefined ? 2147483647 : end);
        };
        proto.some = function(callback:* = undefined, thisObject:* = null):Boolean {
            var self:Vector$object = this;
            return self.AS3::some(callback, thisObject);
        };
        proto.sort = function(options:* = undefined):Vector$object {
            var self:Vector$object = this;
            return self.AS3::sort(options);
        };
        proto.splice = function(start:* = undefined, deleteCount:* = undefined, ...rest):Vector$object {
            var self:Vector$object = this;
            rest.AS3::unshift(start, deleteCount);
            return self.AS3::splice.apply(self, rest);
        };
        proto.toLocaleString = function():String {
            var self:Vector$object = this;
            return self.AS3::join(",");
        };
        proto.toString = function():String {
            var self:Vector$object = this;
            return self.AS3::join(",");
        };
        proto.unshift = function(...rest):uint {
            var self:Vector$object = this;
            return self.AS3::unshift.apply(self, rest);
        };
        Object._setPropertyIsEnumerable(proto, "concat", false);
        Object._setPropertyIsEnumerable(proto, "every", false);
        Object._setPropertyIsEnumerable(proto, "filter", false);
        Object._setPropertyIsEnumerable(proto, "forEach", false);
        Object._setPropertyIsEnumerable(proto, "indexOf", false);
        Object._setPropertyIsEnumerable(proto, "join", false);
        Object._setPropertyIsEnumerable(proto, "lastIndexOf", false);
        Object._setPropertyIsEnumerable(proto, "map", false);
        Object._setPropertyIsEnumerable(proto, "pop", false);
        Object._setPropertyIsEnumerable(proto, "push", false);
        Object._setPropertyIsEnumerable(proto, "reverse", false);
        Object._setPropertyIsEnumerable(proto, "shift", false);
        Object._setPropertyIsEnumerable(proto, "slice", false);
        Object._setPropertyIsEnumerable(proto, "some", false);
        Object._setPropertyIsEnumerable(proto, "sort", false);
        Object._setPropertyIsEnumerable(proto, "splice", false);
        Object._setPropertyIsEnumerable(proto, "toLocaleString", false);
        Object._setPropertyIsEnumerable(proto, "toString", false);
        Object._setPropertyIsEnumerable(proto, "unshift", false);
    }

    public function Vector$object(length:uint = 0, fixed:Boolean = false) {
        _init(length, fixed);
    }

    [Native("globals::vector::instance_init")]
    private native function _init(length:uint, fixed:Boolean):void;

    [Native("globals::vector::get_fixed")]
    public native function get fixed():Boolean;
    [Native("globals::vector::set_fixed")]
    public native function set fixed(f:Boolean):void;
    [Native("globals::vector::get_length")]
    public native function get length():uint;
    [Native("globals::vector::set_length")]
    public native function set length(value:uint):void;

    [Native("globals::vector_object::concat")]
    AS3 native function concat(...rest):Vector$object;
    [Native("globals::vector::every")]
    AS3 native function every(callback:Function, thisObject:Object = null):Boolean;
    [Native("globals::vector::filter")]
    AS3 native function filter(callback:Function, thisObject:Object = null):Vector$object;
    [Native("globals::vector::for_each")]
    AS3 native function forEach(callback:Function, thisObject:Object = null):void;
    [Native("globals::vector::index_of")]
    AS3 native function indexOf(searchElement:Object, fromIndex:Number = 0):Number;
    [Native("globals::vector::insert_at")]
    AS3 native function insertAt(index:int, element:Object):void;
    [Native("globals::vector::join")]
    AS3 native function join(sep:String = ","):String;
    [Native("globals::vector::last_index_of")]
    AS3 native function lastIndexOf(searchElement:Object, fromIndex:Number = 2147483647):Number;
    [Native("globals::vector::map")]
    AS3 native function map(callback:Function, thisObject:Object = null):*;
    [Native("globals::vector::pop")]
    AS3 native function pop():*;
    [Native("globals::vector::shift")]
    AS3 native function shift():*;
    [Native("globals::vector::push")]
    AS3 native function push(...rest):uint;
    [Native("globals::vector::unshift")]
    AS3 native function unshift(...rest):uint;
    [Native("globals::vector::remove_at")]
    AS3 native function removeAt(index:int):*;
    [Native("globals::vector::reverse")]
    AS3 native function reverse():Vector$object;
    [Native("globals::vector::slice")]
    AS3 native function slice(start:Number = 0, end:Number = 2147483647):Vector$object;
    AS3 function some(callback:*, thisObject:Object = null):Boolean {
        return _some(callback, thisObject);
    }
    [Native("globals::vector::_some")]
    private native function _some(callback:Function, thisObject:Object):Boolean;
    [Native("globals::vector::sort")]
    AS3 native function sort(options:*):Vector$object;
    [Native("globals::vector::splice")]
    AS3 native function splice(start:Number, deleteCount:Number, ...items):Vector$object;
    AS3 function toString():String {
        return this.AS3::join(",");
    }
    AS3 function toLocaleString():String {
        return this.AS3::join(",");
    }
}

}
