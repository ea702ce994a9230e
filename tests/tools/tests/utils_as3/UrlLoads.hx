// flash.net.URLLoader against the loopback HTTP server that also serves this
// movie: each load starts when the one before it has finished, and every event
// it dispatches is traced. Relative URLs resolve against the movie's.
import flash.events.Event;
import flash.events.HTTPStatusEvent;
import flash.events.IOErrorEvent;
import flash.events.ProgressEvent;
import flash.net.URLLoader;
import flash.net.URLLoaderDataFormat;
import flash.net.URLRequest;
import flash.net.URLRequestMethod;
import flash.net.URLVariables;
import flash.utils.ByteArray;

class UrlLoads {
    static var steps:Array<Void->Void>;

    static function next() {
        if (steps.length > 0)
            steps.shift()();
        else
            trace("done");
    }

    static function load(what:String, request:URLRequest, format:Dynamic, show:Dynamic->String) {
        var loader = new URLLoader();
        loader.dataFormat = cast format;
        loader.addEventListener(Event.OPEN, function(_) trace(what + " open"));
        loader.addEventListener(ProgressEvent.PROGRESS, function(e:ProgressEvent) trace(what + " progress " + e.bytesLoaded + " " + e.bytesTotal));
        loader.addEventListener(HTTPStatusEvent.HTTP_STATUS, function(e:HTTPStatusEvent) trace(what + " httpStatus " + e.status + " " + e.redirected));
        loader.addEventListener(Event.COMPLETE, function(_) {
            trace(what + " complete " + loader.bytesLoaded + " " + loader.bytesTotal + " " + show(loader.data));
            next();
        });
        loader.addEventListener(IOErrorEvent.IO_ERROR, function(e:IOErrorEvent) {
            trace(what + " ioError " + e.errorID + " " + e.text + " " + loader.bytesLoaded + " " + show(loader.data));
            next();
        });
        loader.load(request);
    }

    static function main() {
        var text = function(d:Dynamic) return "[" + d + "]";
        steps = [
            function() load("text", new URLRequest("text.txt"), URLLoaderDataFormat.TEXT, text),
            function() load("utf16", new URLRequest("utf16.txt"), URLLoaderDataFormat.TEXT, text),
            function() load("binary", new URLRequest("/bytes?n=300"), URLLoaderDataFormat.BINARY, function(d:Dynamic) {
                var b:ByteArray = d;
                return Std.isOfType(d, ByteArray) + " " + b.length + " " + b.position + " " + b[250] + " " + b[251];
            }),
            function() load("variables", new URLRequest("vars.txt"), URLLoaderDataFormat.VARIABLES, function(d:Dynamic) {
                return Std.isOfType(d, URLVariables) + " a=" + d.a + " " + Std.isOfType(d.a, Array) + " b=" + d.b + " c=" + d.c;
            }),
            function() load("upper", new URLRequest("text.txt"), "VARIABLES", text),
            function() load("missing", new URLRequest("/status/404"), URLLoaderDataFormat.TEXT, text),
            function() {
                var post = new URLRequest("/upload");
                post.method = URLRequestMethod.POST;
                post.contentType = "text/plain";
                post.data = "k=v&w=2";
                load("post", post, URLLoaderDataFormat.TEXT, text);
            },
            function() {
                var vars = new URLVariables();
                vars.list = ["x y", "\u00e9"];
                var post = new URLRequest("/upload");
                post.method = URLRequestMethod.POST;
                post.data = vars;
                load("post vars", post, URLLoaderDataFormat.TEXT, text);
            },
            function() {
                var get = new URLRequest("/echo?x=1");
                get.data = "y=2";
                load("get", get, URLLoaderDataFormat.TEXT, function(d:Dynamic) return "[" + Std.string(d).split("\r\n")[0].split("\n")[0] + "]");
            },
        ];
        // What throws at once.
        try {
            new URLLoader().load(null);
        } catch (e:flash.errors.Error) {
            trace("null request " + e.errorID);
        }
        try {
            new URLVariables("a=1&b");
        } catch (e:flash.errors.Error) {
            trace("decode " + e.errorID);
        }
        var v = new URLVariables("a=1&a=2&a=3&s=x+y+z&e=%C3%A9");
        trace("decoded " + v.a.length + " " + v.a[2] + " " + v.s + " " + v.e);
        trace("constructed without a request " + (new URLLoader().data == null));
        next();
    }
}
