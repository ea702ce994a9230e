// String values are primitives: calling or constructing the class converts.
// The methods work on the receiver's code units; the pattern methods search
// with a RegExp or, for any other pattern, for the pattern's text.
package {

[Native(construct="globals::string::string_constructor", call="globals::string::call_handler")]
public final class String {
    public static const length:int = 1;

    {
        var proto:* = this.prototype;
        proto.charAt = function(index:Number = 0):String {
            return String(this).AS3::charAt(index);
        };
        proto.charCodeAt = function(index:Number = 0):Number {
            return String(this).AS3::charCodeAt(index);
        };
        proto.concat = function(...args):String {
            var s:String = String(this);
            return s.AS3::concat.apply(s, args);
        };
        proto.indexOf = function(val:String = "undefined", startIndex:Number = 0):int {
            return String(this).AS3::indexOf(val, startIndex);
        };
        proto.lastIndexOf = function(val:String = "undefined", startIndex:Number = 2147483647):int {
            return String(this).AS3::lastIndexOf(val, startIndex);
        };
        proto.localeCompare = function(other:* = undefined):int {
            return String(this).AS3::localeCompare(other);
        };
        proto.match = function(pattern:* = undefined):Array {
            return String(this).AS3::match(pattern);
        };
        proto.replace = function(pattern:* = undefined, repl:* = undefined):String {
            return String(this).AS3::replace(pattern, repl);
        };
        proto.search = function(pattern:* = undefined):int {
            return String(this).AS3::search(pattern);
        };
        proto.slice = function(start:Number = 0, end:Number = 2147483647):String {
            return String(this).AS3::slice(start, end);
        };
        proto.split = function(separator:* = undefined, limit:* = 4294967295):Array {
            return String(this).AS3::split(separator, limit);
        };
        proto.substr = function(start:Number = 0, length:Number = 2147483647):String {
            return String(this).AS3::substr(start, length);
        };
        proto.substring = function(start:Number = 0, end:Number = 2147483647):String {
            return String(this).AS3::substring(start, end);
        };
        proto.toLocaleLowerCase = function():String {
            return String(this).AS3::toLowerCase();
        };
        proto.toLocaleUpperCase = function():String {
            return String(this).AS3::toUpperCase();
        };
        proto.toLowerCase = function():String {
            return String(this).AS3::toLowerCase();
        };
        proto.toUpperCase = function():String {
            return String(this).AS3::toUpperCase();
        };
        proto.toString = function():String {
            if (this === String.prototype) {
                return "";
            }
            if (!(this is String)) {
                Error.throwError(TypeError, 1004, "String.prototype.toString");
            }
            return this;
        };
        proto.valueOf = function():String {
            if (this === String.prototype) {
                return "";
            }
            if (!(this is String)) {
                Error.throwError(TypeError, 1004, "String.prototype.valueOf");
            }
            return this;
        };
        Object._setPropertyIsEnumerable(proto, "charAt", false);
        Object._setPropertyIsEnumerable(proto, "charCodeAt", false);
        Object._setPropertyIsEnumerable(proto, "concat", false);
        Object._setPropertyIsEnumerable(proto, "indexOf", false);
        Object._setPropertyIsEnumerable(proto, "lastIndexOf", false);
        Object._setPropertyIsEnumerable(proto, "localeCompare", false);
        Object._setPropertyIsEnumerable(proto, "match", false);
        Object._setPropertyIsEnumerable(proto, "replace", false);
        Object._setPropertyIsEnumerable(proto, "search", false);
        Object._setPropertyIsEnumerable(proto, "slice", false);
        Object._setPropertyIsEnumerable(proto, "split", false);
        Object._setPropertyIsEnumerable(proto, "substr", false);
        Object._setPropertyIsEnumerable(proto, "substring", false);
        Object._setPropertyIsEnumerable(proto, "toLocaleLowerCase", false);
        Object._setPropertyIsEnumerable(proto, "toLocaleUpperCase", false);
        Object._setPropertyIsEnumerable(proto, "toLowerCase", false);
        Object._setPropertyIsEnumerable(proto, "toUpperCase", false);
        Object._setPropertyIsEnumerable(proto, "toString", false);
        Object._setPropertyIsEnumerable(proto, "valueOf", false);
    }

    public function String(value:* = "") {}

    [Native("globals::string::from_char_code")]
    AS3 static native function fromCharCode(...codes):String;
    [Native("globals::string::from_char_code")]
    public static native function fromCharCode(...codes):String;

    [Native] [FastCall]
    public native function get length():int;

    [Native] [FastCall]
    AS3 native function charAt(index:Number = 0):String;
    [Native] [FastCall]
    AS3 native function charCodeAt(index:Number = 0):Number;
    [Native]
    AS3 native function concat(...args):String;
    [Native] [FastCall]
    AS3 native function indexOf(val:String = "undefined", startIndex:Number = 0):int;
    [Native]
    AS3 native function lastIndexOf(val:String = "undefined", startIndex:Number = 2147483647):int;
    [Native]
    AS3 native function localeCompare(other:* = undefined):int;

    AS3 function match(pattern:* = undefined):Array {
        return matchInternal(pattern);
    }
    [Native]
    private native function matchInternal(pattern:*):Array;

    [Native]
    AS3 native function replace(pattern:* = undefined, repl:* = undefined):String;
    [Native]
    AS3 native function search(pattern:* = undefined):int;
    [Native] [FastCall]
    AS3 native function slice(start:Number = 0, end:Number = 2147483647):String;
    [Native]
    AS3 native function split(separator:* = undefined, limit:* = 4294967295):Array;
    [Native] [FastCall]
    AS3 native function substr(start:Number = 0, length:Number = 2147483647):String;
    [Native] [FastCall]
    AS3 native function substring(start:Number = 0, end:Number = 2147483647):String;
    [Native] [FastCall]
    AS3 native function toLowerCase():String;
    [Native] [FastCall]
    AS3 native function toUpperCase():String;

    AS3 function toLocaleLowerCase():String {
        return this.AS3::toLowerCase();
    }
    AS3 function toLocaleUpperCase():String {
        return this.AS3::toUpperCase();
    }
    AS3 function toString():String {
        return this;
    }
    AS3 function valueOf():String {
        return this;
    }
}

}
