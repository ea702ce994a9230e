// A growable byte buffer with a read/write position, a byte order and an AMF
// object encoding. The bytes live in the object kind (ByteArrayObject); the
// natives in byte_array.cpp read and change them.
package flash.utils {

import __vindle__.stub_setter;

[Native(instance="byte_array_allocator")]
public class ByteArray implements IDataInput2, IDataOutput2 {
    {
        this.prototype.toJSON = function(k:String):* {
            return "ByteArray";
        };
        Object._setPropertyIsEnumerable(this.prototype, "toJSON", false);
    }

    private var _shareable:Boolean = false;

    public function ByteArray() {
        super();
    }

    [Native] public static native function get defaultObjectEncoding():uint;
    [Native] public static native function set defaultObjectEncoding(value:uint):void;

    [Native] public native function get bytesAvailable():uint;
    [Native] public native function get endian():String;
    [Native] public native function set endian(value:String):void;
    [Native] public native function get length():uint;
    [Native] public native function set length(value:uint):void;
    [Native] public native function get objectEncoding():uint;
    [Native] public native function set objectEncoding(value:uint):void;
    [Native] public native function get position():uint;
    [Native] public native function set position(value:uint):void;

    public function get shareable():Boolean {
        return this._shareable;
    }

    public function set shareable(value:Boolean):void {
        stub_setter("flash.utils.ByteArray", "shareable");
        this._shareable = value;
    }

    [Native] public native function clear():void;
    [Native] public native function compress(algorithm:String = "zlib"):void;
    [Native] public native function uncompress(algorithm:String = "zlib"):void;

    public function deflate():void {
        this.compress("deflate");
    }

    public function inflate():void {
        this.uncompress("deflate");
    }

    [Native] public native function toString():String;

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
