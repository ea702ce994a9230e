// AS3 LocalConnection inside one player: the name rules and refusals, a
// call delivered to the listener's client on the next frame with the
// sender's "status", a send nobody hears, and a throwing callback.
import flash.events.AsyncErrorEvent;
import flash.events.StatusEvent;
import flash.net.LocalConnection;

class LocalConnections {
    static function out(s:String) {
        flash.Lib.trace(s);
    }

    static function attempt(what:String, f:Void->Void) {
        try {
            f();
            out(what + " ok");
        } catch (e:flash.errors.Error) {
            out(what + " -> " + e.errorID);
        }
    }

    static function main() {
        var listener = new LocalConnection();
        out("domain " + listener.domain + " supported " + LocalConnection.isSupported);
        attempt("connect a:b", function() listener.connect("a:b"));
        attempt("connect empty", function() listener.connect(""));
        attempt("close idle", function() listener.close());
        attempt("client null", function() listener.client = null);
        listener.client = {
            greet: function(who:String, n:Int) out("greet " + who + " " + n),
            fail: function() throw new flash.errors.Error("no")
        };
        listener.addEventListener(AsyncErrorEvent.ASYNC_ERROR, function(e:AsyncErrorEvent) out("asyncError " + e.text));
        attempt("connect _Shared", function() listener.connect("_Shared"));
        attempt("connect again", function() listener.connect("other"));
        var second = new LocalConnection();
        attempt("second under _shared", function() second.connect("_shared"));
        var sender = new LocalConnection();
        sender.addEventListener(StatusEvent.STATUS, function(e:StatusEvent) out("status " + e.code + " " + e.level));
        attempt("send method send", function() sender.send("_shared", "send"));
        attempt("send method Send", function() sender.send("_nobody", "Send"));
        sender.send("_SHARED", "greet", "you", 3);
        sender.send("_shared", "fail");
        out("sent");
        // Once the calls were delivered, the name can be given up and taken again.
        var frames = 0;
        flash.Lib.current.addEventListener(flash.events.Event.ENTER_FRAME, function(_) {
            if (++frames != 2) return;
            attempt("close", function() listener.close());
            attempt("connect after close", function() second.connect("_shared"));
        });
    }
}
