// The player's memory figures (fixed), collection requests, the clipboard and
// exit. The player never exits on a movie's request.
package flash.system {

import __vindle__.stub_getter;
import __vindle__.stub_method;

[Native(instance="abstract_class_allocator")]
public final class System {
    [Native]
    public static native function gc():void;

    public static function pauseForGCIfCollectionImminent(imminence:Number = 0.75):void {
        stub_method("flash.system.System", "pauseForGCIfCollectionImminent");
    }

    [Native]
    public static native function setClipboard(text:String):void;

    public static function disposeXML(node:XML):void {
        stub_method("flash.system.System", "disposeXML");
    }

    [Native]
    public static native function exit(code:uint):void;

    public static function get freeMemory():Number {
        stub_getter("flash.system.System", "freeMemory");
        return 1024 * 1024 * 10;
    }

    public static function get privateMemory():Number {
        stub_getter("flash.system.System", "privateMemory");
        return 1024 * 1024 * 100;
    }

    public static function get totalMemoryNumber():Number {
        stub_getter("flash.system.System", "totalMemoryNumber");
        return 1024 * 1024 * 90;
    }

    public static function get totalMemory():uint {
        return uint(System.totalMemoryNumber);
    }
}

}
