// Arrays: dense or sparse element storage with dynamic properties. The
// methods live in the AS3 namespace; the prototype functions coerce `this`
// to Array and call them, so that plain property calls reach them too.
package {

[Native(instance="array_allocator", call="construct_call_handler")]
public dynamic class Array {
    public static const CASEINSENSITIVE:uint = 1;
    public static const DESCENDING:uint = 2;
    public static const UNIQUESORT:uint = 4;
    public static const RETURNINDEXEDARRAY:uint = 8;
    public static const NUMERIC:uint = 16;
    public static const length:int = 1;

    private static var _prototypeInitialized:Boolean = false;

    // The prototype functions are made once Function's class exists (the
    // class library initializes Array first): here when it does, else from
    // the class initializer of Vector.<*>, which runs after Function's.
    {
        initCustomPrototype();
        if (_functionClassReady()) {
            _initPrototype();
        }
    }

    public static function _initPrototype():void {
        if (_prototypeInitialized) {
            return;
        }
        _prototypeInitialized = true;
        var proto:* = Array.prototype;
        proto.concat = function(...rest):Array {
            var self:Array = this;
            return self.AS3::concat.apply(self, rest);
        };
        proto.every = function(callback:Function, thisObject:* = null):Boolean {
            var self:Array = this;
            return self.AS3::every(callback, thisObject);
        };
        proto.filter = function(callback:Function, thisObject:* = null):Array {
            var self:Array = this;
            return self.AS3::filter(callback, thisObject);
        };
        proto.forEach = function(callback:Function, thisObject:* = null):void {
            var self:Array = this;
            self.AS3::forEach(callback, thisObject);
        };
        proto.indexOf = function(searchElement:* = undefined, fromIndex:* = 0):int {
            var self:Array = this;
            return self.AS3::indexOf(searchElement, fromIndex);
        };
        proto.join = function(separator:* = undefined):String {
            var self:Array = this;
            return self.AS3::join(separator);
        };
        proto.lastIndexOf = function(searchElement:* = undefined, fromIndex:* = 2147483647):int {
            var self:Array = this;
            return self.AS3::lastIndexOf(searchElement, fromIndex);
        };
        proto.map = function(callback:Function, thisObject:* = null):Array {
            var self:Array = this;
            return self.AS3::map(callback, thisObject);
        };
        proto.pop = function():* {
            var self:Array = this;
            return self.AS3::pop();
        };
        proto.push = function(...rest):uint {
            var self:Array = this;
            return self.AS3::push.apply(self, rest);
        };
        proto.reverse = function():Array {
            var self:Array = this;
            return self.AS3::reverse();
        };
        proto.shift = function():* {
            var self:Array = this;
            return self.AS3::shift();
        };
        proto.slice = function(start:* = 0, end:* = 4294967295):Array {
            var self:Array = this;
            return self.AS3::slice(start, end);
        };
        proto.some = function(callback:Function, thisObject:* = null):Boolean {
            var self:Array = this;
            return self.AS3::some(callback, thisObject);
        };
        proto.sort = function(...rest):* {
            var self:Array = this;
            return self.AS3::sort.apply(self, rest);
        };
        proto.sortOn = function(names:* = undefined, options:* = 0, ...rest):* {
            var self:Array = this;
            return self.AS3::sortOn(names, options);
        };
        proto.splice = function(...rest):* {
            var self:Array = this;
            return self.AS3::splice.apply(self, rest);
        };
        proto.toLocaleString = function():String {
            var self:Array = this;
            var out:String = "";
            var n:uint = self.length;
            for (var i:uint = 0; i < n; i++) {
                var e:* = self[i];
                if (e !== undefined && e !== null) {
                    out += e.toLocaleString();
                }
                if (i + 1 < n) {
                    out += ",";
                }
            }
            return out;
        };
        proto.toString = function():String {
            var self:Array = this;
            return self.AS3::join(",");
        };
        proto.unshift = function(...rest):uint {
            var self:Array = this;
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
        Object._setPropertyIsEnumerable(proto, "sortOn", false);
        Object._setPropertyIsEnumerable(proto, "splice", false);
        Object._setPropertyIsEnumerable(proto, "toLocaleString", false);
        Object._setPropertyIsEnumerable(proto, "toString", false);
        Object._setPropertyIsEnumerable(proto, "unshift", false);
    }

    [Native]
    private static native function _functionClassReady():Boolean;

    // With one number argument, the length (RangeError 1005 unless it is a
    // whole number from 0 to 4294967295); otherwise the elements.
    public function Array(...args) {
        _construct(args);
    }

    [Native]
    private native function _construct(args:Array):void;
    [Native]
    private static native function initCustomPrototype():*;

    [Native] [FastCall]
    public native function get length():uint;
    [Native]
    public native function set length(value:uint):void;

    [Native]
    AS3 native function concat(...rest):Array;
    [Native]
    AS3 native function every(callback:Function, thisObject:* = null):Boolean;
    [Native]
    AS3 native function filter(callback:Function, thisObject:* = null):Array;
    [Native]
    AS3 native function forEach(callback:Function, thisObject:* = null):void;
    [Native]
    AS3 native function map(callback:Function, thisObject:* = null):Array;
    [Native]
    AS3 native function some(callback:Function, thisObject:* = null):Boolean;

    AS3 function indexOf(searchElement:* = undefined, fromIndex:* = 0):int {
        return _indexOf(searchElement, fromIndex);
    }
    AS3 function lastIndexOf(searchElement:* = undefined, fromIndex:* = 2147483647):int {
        return _lastIndexOf(searchElement, fromIndex);
    }
    [Native]
    private native function _indexOf(searchElement:*, fromIndex:int):int;
    [Native]
    private native function _lastIndexOf(searchElement:*, fromIndex:int):int;

    [Native]
    AS3 native function insertAt(index:int, element:* = undefined):void;
    [Native]
    AS3 native function removeAt(index:int):*;
    [Native]
    AS3 native function join(separator:* = undefined):String;
    [Native]
    AS3 native function pop():*;
    [Native]
    AS3 native function shift():*;
    [Native]
    AS3 native function push(...rest):uint;
    [Native]
    AS3 native function unshift(...rest):uint;
    [Native]
    AS3 native function reverse():Array;
    [Native]
    AS3 native function slice(start:* = 0, end:* = 4294967295):Array;
    [Native]
    AS3 native function splice(...rest):*;
    [Native]
    AS3 native function sort(...rest):*;
    [Native]
    AS3 native function sortOn(names:* = undefined, options:* = 0, ...rest):*;
}

}
