// The top-level package: the constants and the global functions.
package {

public namespace AS3 = "http://adobe.com/AS3/2006/builtin";

public const NaN:Number = 0 / 0;
public const Infinity:Number = 1 / 0;
public const undefined:* = void 0;

[Native]
public native function trace(...rest):void;
[Native] [FastCall]
public native function parseInt(s:String = "NaN", radix:int = 0):Number;
[Native] [FastCall]
public native function parseFloat(s:String = "NaN"):Number;
[Native("globals::toplevel::is_nan")] [FastCall]
public native function isNaN(x:Number = undefined):Boolean;
[Native] [FastCall]
public native function isFinite(x:Number = undefined):Boolean;
[Native]
public native function isXMLName(v:* = undefined):Boolean;
[Native]
public native function unescape(s:String = "undefined"):String;
[Native]
public native function escape(s:String = "undefined"):String;
[Native]
public native function decodeURIComponent(s:String = "undefined"):String;
[Native]
public native function decodeURI(s:String = "undefined"):String;
[Native]
public native function encodeURIComponent(s:String = "undefined"):String;
[Native]
public native function encodeURI(s:String = "undefined"):String;

}
