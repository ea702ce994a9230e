// The package functions of flash.utils and the flash_proxy namespace.
package flash.utils {

public namespace flash_proxy = "http://www.adobe.com/2006/actionscript/flash/proxy";

[Native]
public native function getTimer():int;
[Native]
public native function setTimeout(closure:Function, delay:Number, ...args):uint;
[Native]
public native function setInterval(closure:Function, delay:Number, ...args):uint;
[Native]
public native function clearTimeout(id:uint):void;
[Native]
public native function clearInterval(id:uint):void;
[Native]
public native function escapeMultiByte(value:String):String;
[Native]
public native function unescapeMultiByte(value:String):String;
[Native] [FastCall]
public native function getQualifiedClassName(value:*):String;
[Native]
public native function getQualifiedSuperclassName(value:*):String;
[Native]
public native function getDefinitionByName(name:String):Object;

// describeType: the avmplus description under the Flash 10 flags.
public function describeType(value:*):XML {
    if (value === undefined) throw new TypeError("Error #1010: A term is undefined and has no properties.", 1010);
    return avmplus.describeType(value, avmplus.FLASH10_FLAGS);
}

}
