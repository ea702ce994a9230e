// A small store of values kept on the user's machine between runs: getLocal
// answers one object per storage key for the life of the player, `flush`
// writes its data as a SOL file and getLocal reads it back.
package flash.net {

import __vindle__.stub_getter;
import __vindle__.stub_method;
import __vindle__.stub_setter;
import flash.events.EventDispatcher;

[Native(instance="abstract_class_allocator")]
public class SharedObject extends EventDispatcher {
    public function SharedObject() {
        super();
    }

    [Native]
    public static native function getLocal(name:String, localPath:String = null, secure:Boolean = false):SharedObject;

    [Native]
    public native function get data():Object;

    [Native]
    public native function get size():uint;

    [Native]
    public native function flush(minDiskSpace:int = 0):String;

    [Native]
    public native function clear():void;

    // Nothing to release: the object lives as long as the player.
    public function close():void {
        stub_method("flash.net.SharedObject", "close");
    }

    // The stored file is AMF3 whatever is asked here.
    public function get objectEncoding():uint {
        stub_getter("flash.net.SharedObject", "objectEncoding");
        return 0;
    }

    public function set objectEncoding(value:uint):void {
        stub_setter("flash.net.SharedObject", "objectEncoding");
    }

    public function setProperty(propertyName:String, value:Object = null):void {
        this.data[propertyName] = value;
    }
}

}
