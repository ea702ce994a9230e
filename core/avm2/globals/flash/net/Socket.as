// A TCP connection: writes collect in a send buffer that `flush` hands to the
// network, received bytes wait in a read buffer. The host decides which
// targets may be reached; a refused or failed connection is an "ioError".
package flash.net {

import __vindle__.stub_getter;
import flash.events.EventDispatcher;
import flash.utils.ByteArray;
import flash.utils.IDataInput;
import flash.utils.IDataOutput;

[Native(instance="socket_allocator")]
public class Socket extends EventDispatcher implements IDataInput, IDataOutput {
    public function Socket(host:String = null, port:int = 0) {
        super();
        this.timeout = 20000;
        if (host != null) {
            this.connect(host, port);
        }
    }

    [Native] public native function connect(host:String, port:int):void;
    [Native] public native function close():void;
    [Native] public native function flush():void;

    [Native] public native function get timeout():uint;
    [Native] public native function set timeout(value:uint):void;
    [Native] public native function get connected():Boolean;
    [Native] public native function get bytesAvailable():uint;
    [Native] public native function get endian():String;
    [Native] public native function set endian(value:String):void;
    [Native] public native function get objectEncoding():uint;
    [Native] public native function set objectEncoding(value:uint):void;

    // Written bytes are not counted while they wait.
    public function get bytesPending():uint {
        stub_getter("flash.net.Socket", "bytesPending");
        return 0;
    }

    [Native] public native function readBoolean():Boolean;
    [Native] public native function readByte():int;
    [Native] public native function readUnsignedByte():uint;
    [Native] public native function readShort():int;
    [Native] public native function readUnsignedShort():uint;
    [Native] public native function readInt():int;
    [Native] public native function readUnsignedInt():uint;
    [Native] public native function readFloat():Number;
    [Native] public native function readDouble():Number;
    [Native] public native function readUTF():String;
    [Native] public native function readUTFBytes(length:uint):String;
    [Native] public native function readMultiByte(length:uint, charSet:String):String;
    [Native] public native function readBytes(bytes:ByteArray, offset:uint = 0, length:uint = 0):void;
    [Native] public native function readObject():*;

    [Native] public native function writeBoolean(value:Boolean):void;
    [Native] public native function writeByte(value:int):void;
    [Native] public native function writeShort(value:int):void;
    [Native] public native function writeInt(value:int):void;
    [Native] public native function writeUnsignedInt(value:uint):void;
    [Native] public native function writeFloat(value:Number):void;
    [Native] public native function writeDouble(value:Number):void;
    [Native] public native function writeUTF(value:String):void;
    [Native] public native function writeUTFBytes(value:String):void;
    [Native] public native function writeMultiByte(value:String, charSet:String):void;
    [Native] public native function writeBytes(bytes:ByteArray, offset:uint = 0, length:uint = 0):void;
    [Native] public native function writeObject(value:*):void;
}

}
