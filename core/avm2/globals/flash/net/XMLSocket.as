// Messages over a Socket, each ended by a zero byte: `send` writes one, and
// every complete message received is a "data" event.
package flash.net {

import flash.events.DataEvent;
import flash.events.Event;
import flash.events.EventDispatcher;
import flash.events.IOErrorEvent;
import flash.events.ProgressEvent;
import flash.events.SecurityErrorEvent;
import flash.utils.ByteArray;

public class XMLSocket extends EventDispatcher {
    private var tempBuf:ByteArray;
    private var socket:Socket;

    public function XMLSocket(host:String = null, port:int = 0) {
        this.tempBuf = new ByteArray();
        super();
        this.socket = new Socket();
        var self:XMLSocket = this;
        this.socket.addEventListener(Event.CLOSE, function(e:Event):void {
            self.tempBuf.clear();
            self.dispatchEvent(e);
        });
        this.socket.addEventListener(Event.CONNECT, function(e:Event):void {
            self.dispatchEvent(e);
        });
        this.socket.addEventListener(ProgressEvent.SOCKET_DATA, function(e:ProgressEvent):void {
            self.receive(e);
        });
        this.socket.addEventListener(IOErrorEvent.IO_ERROR, function(e:Event):void {
            self.dispatchEvent(e);
        });
        this.socket.addEventListener(SecurityErrorEvent.SECURITY_ERROR, function(e:Event):void {
            self.dispatchEvent(e);
        });
        if (host != null) {
            this.connect(host, port);
        }
    }

    [Native]
    private native function get domain():String;

    public function get connected():Boolean {
        return this.socket.connected;
    }

    public function get timeout():int {
        return this.socket.timeout;
    }

    public function set timeout(value:int):void {
        this.socket.timeout = value;
    }

    public function connect(host:String, port:int):void {
        if (host == null) {
            host = this.domain;
        }
        this.socket.connect(host, port);
    }

    public function send(object:*):void {
        var text:String;
        if (object is XML || object is XMLList) {
            text = object.toXMLString();
        } else {
            text = object.toString();
        }
        this.socket.writeUTFBytes(text);
        this.socket.writeByte(0);
        this.socket.flush();
    }

    public function close():void {
        this.tempBuf.clear();
        this.socket.close();
    }

    private function receive(e:ProgressEvent):void {
        var n:int = int(e.bytesLoaded);
        for (var i:int = 0; i < n; i++) {
            var b:int = this.socket.readByte();
            if (b == 0) {
                var count:uint = this.tempBuf.position;
                this.tempBuf.position = 0;
                var message:String = this.tempBuf.readUTFBytes(count);
                this.tempBuf.clear();
                this.dispatchEvent(new DataEvent(DataEvent.DATA, false, false, message));
            } else {
                this.tempBuf.writeByte(b);
            }
        }
    }
}

}
