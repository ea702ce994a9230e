// Socket.writeObject and readObject against a loopback server: the server
// checks the AMF3 and AMF0 bytes of what the movie writes with python's struct
// and answers "ok" (or what it got), then sends an AMF3 array in two chunks and
// an AMF0 object. A read of a value that has not fully arrived fails (a host
// error, which ends that handler) and takes nothing.
import flash.events.Event;
import flash.events.ProgressEvent;
import flash.net.ObjectEncoding;
import flash.net.Socket;

class SocketObjects {
    static function main() {
        var port = Std.parseInt(haxe.macro.Compiler.getDefine("chat_port"));
        var s = new Socket();
        var phase = 0;
        s.addEventListener(Event.CONNECT, function(_) {
            s.writeObject([1, "two", 2.5]);
            s.objectEncoding = ObjectEncoding.AMF0;
            s.writeObject("hi");
            s.writeObject(3);
            s.objectEncoding = ObjectEncoding.AMF3;
            s.flush();
        });
        s.addEventListener(ProgressEvent.SOCKET_DATA, function(e:ProgressEvent) {
            if (phase == 0) {
                trace("server " + s.readUTF() + " [" + s.readUTFBytes(0) + "]");
                phase = 1;
                return;
            }
            if (phase == 1) {
                trace("amf3 available " + s.bytesAvailable);
                var a:Array<Dynamic> = s.readObject();
                trace("amf3 " + a.length + " " + a[0] + " " + a[1] + " left " + s.bytesAvailable);
                s.objectEncoding = ObjectEncoding.AMF0;
                phase = 2;
                if (s.bytesAvailable == 0) return;
            }
            if (phase == 2) {
                var o:Dynamic = s.readObject();
                trace("amf0 " + o.k + " left " + s.bytesAvailable);
                phase = 3;
            }
        });
        s.addEventListener(Event.CLOSE, function(_) trace("closed"));
        s.connect("127.0.0.1", port);
    }
}
