// The top-level package: the constants and the global functions.
package {

public namespace AS3 = "http://adobe.com/AS3/2006/builtin";

public const NaN:Number = 0 / 0;
public const Infinity:Number = 1 / 0;
public const undefined:* = void 0;

[Native]
public native function trace(...rest):void;
public native function parseInt(s:String = "NaN", radix:int = 0):Number;
public native function parseFloat(s:String = "NaN"):Number;
public native function isNaN(x:Number = undefined):Boolean;
public native function isFinite(x:Number = undefined):Boolean;
public native function isXMLName(v:* = undefined):Boolean;
public native function unescape(s:String = "undefined"):String;
public native function escape(s:String = "undefined"):String;
public native function decodeURIComponent(s:String = "undefined"):String;
public native function decodeURI(s:String = "undefined"):String;
public native function encodeURIComponent(s:String = "undefined"):String;
public native function encodeURI(s:String = "undefined"):String;

}
