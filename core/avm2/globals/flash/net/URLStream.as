// Binary data from a URL, read through the IDataInput methods. Nothing is
// streamed: a private URLLoader fetches the whole answer, whose events this
// object passes on, and the reads take from the loaded ByteArray.
package flash.net {

import __vindle__.stub_getter;
import __vindle__.stub_method;
import __vindle__.stub_setter;
import flash.events.Event;
import flash.events.EventDispatcher;
import flash.events.HTTPStatusEvent;
import flash.events.IOErrorEvent;
import flash.events.ProgressEvent;
import flash.events.SecurityErrorEvent;
import flash.utils.ByteArray;
import flash.utils.IDataInput;

public class URLStream extends EventDispatcher implements IDataInput {
    private var _loader:URLLoader;
    private var _connected:Boolean = false;
    private var _endian:String = "bigEndian";

    public function URLStream() {
        super();
        stub_method("flash.net.URLStream", "streaming support");
        var loader:URLLoader = new URLLoader();
        loader.dataFormat = "binary";
        this._loader = loader;
        var self:URLStream = this;
        loader.addEventListener("open", function(e:Event):void {
            self.dispatchEvent(new Event("open"));
        });
        loader.addEventListener("complete", function(e:Event):void {
            self.applyEndian();
            self.dispatchEvent(new Event("complete"));
        });
        loader.addEventListener("ioError", function(e:Event):void {
            self.dispatchEvent(new IOErrorEvent("ioError"));
        });
        loader.addEventListener("securityError", function(e:Event):void {
            self.dispatchEvent(new SecurityErrorEvent("securityError"));
        });
        loader.addEventListener("progress", function(e:ProgressEvent):void {
            self.applyEndian();
            self.dispatchEvent(new ProgressEvent("progress", false, false, e.bytesLoaded, e.bytesTotal));
        });
        loader.addEventListener("httpStatus", function(e:HTTPStatusEvent):void {
            self.dispatchEvent(new HTTPStatusEvent("httpStatus", false, false, e.status, e.redirected));
        });
    }

    // The loaded bytes; before any data an empty array, so that a read fails
    // with the end-of-file error as on a short answer.
    private function get source():ByteArray {
        var data:ByteArray = this._loader.data as ByteArray;
        if (data == null) {
            data = new ByteArray();
            data.endian = this._endian;
        }
        return data;
    }

    private function applyEndian():void {
        var data:ByteArray = this._loader.data as ByteArray;
        if (data != null) data.endian = this._endian;
    }

    public function load(request:URLRequest):void {
        this._loader.load(request);
        this._connected = true;
    }

    public function close():void {
        this._loader.close();
        this._connected = false;
    }

    public function get connected():Boolean {
        return this._connected;
    }

    public function get bytesAvailable():uint {
        var data:ByteArray = this._loader.data as ByteArray;
        return data == null ? 0 : data.bytesAvailable;
    }

    public function get endian():String {
        return this._endian;
    }

    public function set endian(value:String):void {
        if (value != "bigEndian" && value != "littleEndian") {
            throw new ArgumentError("Error #2008: Parameter endian must be one of the accepted values.", 2008);
        }
        this._endian = value;
        this.applyEndian();
    }

    public function get objectEncoding():uint {
        stub_getter("flash.net.URLStream", "objectEncoding");
        return 0;
    }

    public function set objectEncoding(value:uint):void {
        stub_setter("flash.net.URLStream", "objectEncoding");
    }

    public function readBoolean():Boolean {
        return this.source.readBoolean();
    }

    public function readByte():int {
        return this.source.readByte();
    }

    public function readBytes(bytes:ByteArray, offset:uint = 0, length:uint = 0):void {
        this.source.readBytes(bytes, offset, length);
    }

    public function readDouble():Number {
        return this.source.readDouble();
    }

    public function readFloat():Number {
        return this.source.readFloat();
    }

    public function readInt():int {
        return this.source.readInt();
    }

    public function readMultiByte(length:uint, charSet:String):String {
        return this.source.readMultiByte(length, charSet);
    }

    public function readObject():* {
        return this.source.readObject();
    }

    public function readShort():int {
        return this.source.readShort();
    }

    public function readUnsignedByte():uint {
        return this.source.readUnsignedByte();
    }

    public function readUnsignedInt():uint {
        return this.source.readUnsignedInt();
    }

    public function readUnsignedShort():uint {
        return this.source.readUnsignedShort();
    }

    public function readUTF():String {
        return this.source.readUTF();
    }

    public function readUTFBytes(length:uint):String {
        return this.source.readUTFBytes(length);
    }
}

}
