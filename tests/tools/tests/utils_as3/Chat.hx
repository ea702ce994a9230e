// An XMLSocket chat against a loopback echo server on 127.0.0.1 (port 9000
// unless built with -D chat_port=N): every message sent comes back as one
// "data" event, the server's greeting arrives split over several chunks, and
// the server's close after "bye" is a "close" event.
import flash.events.DataEvent;
import flash.events.Event;
import flash.events.IOErrorEvent;
import flash.net.XMLSocket;

class Chat {
    static function main() {
        var port = Std.parseInt(haxe.macro.Compiler.getDefine("chat_port"));
        if (port == null)
            port = 9000;
        var chat = new XMLSocket();
        trace("before connect " + chat.connected);
        chat.addEventListener(Event.CONNECT, function(_) {
            trace("connected " + chat.connected);
            for (message in ["hello", "w\u00f6rld", "<msg to=\"all\"/>", "bye"])
                chat.send(message);
        });
        chat.addEventListener(DataEvent.DATA, function(e:DataEvent) trace("data " + e.data));
        chat.addEventListener(Event.CLOSE, function(_) {
            trace("closed " + chat.connected);
            // A target the host does not allow is refused as a socket error.
            var refused = new XMLSocket();
            refused.addEventListener(IOErrorEvent.IO_ERROR, function(e:IOErrorEvent) trace("refused " + e.errorID + " " + e.text));
            refused.connect("127.0.0.1", 1);
        });
        chat.addEventListener(IOErrorEvent.IO_ERROR, function(e:IOErrorEvent) trace("ioError " + e.errorID));
        chat.connect("127.0.0.1", port);
    }
}
