// A small store of values kept on the user's machine between runs: getLocal
// answers one object per storage key for the life of the player, `flush`
// writes its data as a SOL file and getLocal reads it back.
package flash.net {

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

    public native function close():void;

    public native function get objectEncoding():uint;

    public native function set objectEncoding(value:uint):void;

    public function setProperty(propertyName:String, value:Object = null):void {
        this.data[propertyName] = value;
    }
}

}
