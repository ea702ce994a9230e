import flash.display.Loader;
import flash.display.LoaderInfo;
import flash.events.Event;
import flash.events.HTTPStatusEvent;
import flash.events.IOErrorEvent;
import flash.events.ProgressEvent;
import flash.net.URLRequest;
import flash.net.URLRequestHeader;
import flash.system.LoaderContext;
import flash.utils.ByteArray;

class LoaderTest {
    static var base:String = "BASE";
    static var here:String = "OUT";
    static var loader:Loader;
    static var steps:Array<Void->Void>;
    static var lastProgress:String = "";

    static function out(s:String) {
        flash.Lib.trace(s);
    }

    static function guard(name:String, f:Void->Dynamic) {
        try {
            out(name + " = " + f());
        } catch (e:flash.errors.Error) {
            out(name + " throws " + e.errorID);
        } catch (e:Dynamic) {
            out(name + " throws " + e);
        }
    }

    static var rootEvents:Array<String> = [];

    static function next() {
        if (steps.length == 0) {
            var root = flash.Lib.current.loaderInfo;
            out("root events " + rootEvents.join(" "));
            guard("root contentType", function() return root.contentType);
            guard("root loader", function() return root.loader);
            guard("root parentAllowsChild", function() return root.parentAllowsChild);
            guard("root url", function() return StringTools.replace(root.url, here, "OUT/"));
            guard("root bytesLoaded==bytesTotal", function() return root.bytesLoaded == root.bytesTotal && root.bytesTotal > 0);
            out("done");
            return;
        }
        steps.shift()();
    }

    static function getters(info:LoaderInfo) {
        guard("swfVersion", function() return info.swfVersion);
        guard("actionScriptVersion", function() return info.actionScriptVersion);
        guard("frameRate", function() return info.frameRate);
        guard("width", function() return info.width);
        guard("height", function() return info.height);
        guard("contentType", function() return info.contentType);
        guard("bytesLoaded==bytesTotal", function() return info.bytesLoaded == info.bytesTotal && info.bytesTotal > 0);
        guard("content", function() return info.content == null ? "null" : (info.content.parent == loader ? "child of loader" : "elsewhere"));
        guard("url", function() return info.url == null ? "null" : StringTools.replace(StringTools.replace(info.url, base, "BASE/"), here, "OUT/"));
        guard("parentAllowsChild", function() return info.parentAllowsChild);
        guard("childAllowsParent", function() return info.childAllowsParent);
        guard("numChildren", function() return loader.numChildren);
        guard("parameters", function() {
            var p = info.parameters;
            var names = Reflect.fields(p);
            names.sort(Reflect.compare);
            return [for (n in names) n + "=" + Reflect.field(p, n)].join("&");
        });
        // An image's movie records no loader URL of its own.
        if (info.contentType != null && info.contentType.indexOf("image/") == 0) return;
        guard("loaderURL", function() return info.loaderURL == null ? "null" : StringTools.replace(StringTools.replace(info.loaderURL, base, "BASE/"), here, "OUT/"));
    }

    static function bytesHeader(info:LoaderInfo):String {
        var b:ByteArray = info.bytes;
        if (b == null) return "null";
        if (b.length < 8) return "length " + b.length;
        b.endian = flash.utils.Endian.LITTLE_ENDIAN;
        var sig = String.fromCharCode(b[0]) + String.fromCharCode(b[1]) + String.fromCharCode(b[2]);
        b.position = 4;
        var len = b.readUnsignedInt();
        return sig + " v" + b[3] + " length field ok " + (len == b.length);
    }

    static function main() {
        for (t in ["init", "httpStatus", "complete"])
            flash.Lib.current.loaderInfo.addEventListener(t, function(e:Event) rootEvents.push(e.type));
        loader = new Loader();
        var info = loader.contentLoaderInfo;
        out("before any load");
        getters(info);
        guard("bytesTotal", function() return info.bytesTotal);
        guard("bytes", function() return info.bytes);
        guard("sameAsContentLoaderInfo", function() return loader.contentLoaderInfo == info);
        guard("loader", function() return info.loader == loader);
        guard("dispatchers", function() return (info.sharedEvents != null) + " " + (info.uncaughtErrorEvents != null)
            + " " + (info.uncaughtErrorEvents != loader.uncaughtErrorEvents) + " " + (info.uncaughtErrorEvents == info.uncaughtErrorEvents));
        guard("parameters", function() return info.parameters != info.parameters);
        guard("addChild", function() return loader.addChild(new flash.display.Sprite()));
        guard("removeChildAt", function() return loader.removeChildAt(0));
        guard("dispatchEvent", function() return info.dispatchEvent(new Event("x")));
        guard("load(null)", function() { loader.load(null); return "ok"; });
        guard("load(url null)", function() { loader.load(new URLRequest(null)); return "ok"; });
        guard("method PUT", function() { new URLRequest("x").method = "PUT"; return "ok"; });
        guard("LoaderContext", function() { var c = new LoaderContext(); return c.allowCodeImport + " " + c.imageDecodingPolicy; });

        for (t in ["open", "init", "complete", "unload"])
            info.addEventListener(t, function(e:Event) out("event " + e.type));
        info.addEventListener("progress", function(e:ProgressEvent) {
            var s = "event progress " + (e.bytesLoaded == e.bytesTotal ? "whole" : "part");
            if (s != lastProgress) out(s);
            lastProgress = s;
        });
        info.addEventListener("httpStatus", function(e:HTTPStatusEvent) out("event httpStatus " + e.status));
        info.addEventListener("ioError", function(e:IOErrorEvent) { out("event ioError " + e.text); next(); });
        info.addEventListener("complete", function(e:Event) {
            getters(info);
            if (info.contentType == "application/x-shockwave-flash") out("bytes " + bytesHeader(info));
            next();
        });

        steps = [
            function() {
                out("-- load child.swf");
                loader.load(new URLRequest(base + "child.swf"));
            },
            function() {
                out("-- POST with headers");
                var r = new URLRequest(base + "echo/child.swf?q=1");
                r.method = "POST";
                r.contentType = "text/x-test";
                r.data = "payload=42";
                var headers:Array<Dynamic> = [new URLRequestHeader("X-One", "a"), "junk", 7, new URLRequestHeader("X-Two", "b"), new URLRequestHeader("X-One", "c")];
                r.requestHeaders = cast headers;
                lastProgress = "";
                loader.load(r);
            },
            function() {
                out("-- POST of bytes");
                var b = new ByteArray();
                b.writeByte(0);
                b.writeByte(255);
                b.writeUTFBytes("AB");
                b.position = 3;
                var r2 = new URLRequest(base + "echo/bytes.swf");
                r2.method = "post";
                r2.contentType = "application/octet-stream";
                r2.data = b;
                lastProgress = "";
                loader.load(r2);
            },
            function() {
                out("-- GET with data");
                var r = new URLRequest(base + "echo/child.swf?b=2");
                r.data = "a=1";
                lastProgress = "";
                loader.load(r);
            },
            function() {
                out("-- data whose toString throws");
                var r = new URLRequest(base + "echo/never.swf");
                r.data = {toString: function():String throw new flash.errors.Error("bad data", 4242)};
                guard("load", function() { loader.load(r); return "ok"; });
                guard("numChildren", function() return loader.numChildren);
                next();
            },
            function() {
                out("-- missing");
                lastProgress = "";
                loader.load(new URLRequest(base + "missing.swf"));
            },
            function() { loadBytes("png"); },
            function() { loadBytes("jpeg"); },
            function() { loadBytes("gif"); },
            function() { loadBytes("child"); },
            function() {
                out("-- bytes without code import");
                var c = new LoaderContext();
                c.allowCodeImport = false;
                guard("loadBytes", function() { loader.loadBytes(blob("child"), c); return "ok"; });
                var c2 = new LoaderContext();
                c2.allowCodeImport = false;
                lastProgress = "";
                loader.loadBytes(blob("png"), c2);
            },
            function() {
                out("-- garbage bytes");
                var b = new ByteArray();
                b.writeUTFBytes("this is not a movie");
                lastProgress = "";
                loader.loadBytes(b);
            },
            function() {
                out("-- broken movie bytes");
                var b = new ByteArray();
                b.writeUTFBytes("FWS");
                b.writeByte(10);
                b.writeUnsignedInt(1000);
                lastProgress = "";
                loader.loadBytes(b);
                out("loadBytes returned");
            },
            function() {
                out("-- nested loaders");
                lastProgress = "";
                loader.load(new URLRequest(base + "child.swf"));
            },
            function() {
                // A Loader inside the loaded content, and a frame listener on it.
                var content:flash.display.MovieClip = cast loader.content;
                var inner = new Loader();
                content.addChild(inner);
                inner.contentLoaderInfo.addEventListener("unload", function(_) out("inner unload"));
                inner.contentLoaderInfo.addEventListener("complete", function(_) {
                    out("inner complete");
                    var frames = 0;
                    content.addEventListener("enterFrame", function(_) {
                        frames++;
                        out("content frame " + frames);
                        if (frames == 2) {
                            out("-- unloadAndStop");
                            loader.unloadAndStop();
                            guard("numChildren", function() return loader.numChildren);
                            guard("inner numChildren", function() return inner.numChildren);
                            guard("inner content", function() return inner.content);
                        }
                    });
                    var after = 0;
                    var wait:Dynamic = null;
                    wait = function(_) {
                        after++;
                        if (after < 5) return;
                        flash.Lib.current.removeEventListener("enterFrame", wait);
                        next();
                    };
                    flash.Lib.current.addEventListener("enterFrame", wait);
                });
                inner.load(new URLRequest(base + "child.swf"));
            },
            function() {
                out("-- ActionScript 2 movie");
                lastProgress = "";
                loader.load(new URLRequest(base + "avm1.swf"));
            },
            function() {
                guard("content is AVM1Movie", function() return Std.isOfType(loader.content, flash.display.AVM1Movie));
                next();
            },
            function() {
                out("-- POST without data");
                var r = new URLRequest(base + "echo/empty.swf");
                r.method = "POST";
                r.data = "";
                lastProgress = "";
                loader.load(r);
            },
            function() {
                out("-- unload");
                loader.unload();
                guard("content", function() return loader.content);
                guard("contentType", function() return info.contentType);
                guard("swfVersion", function() return info.swfVersion);
                loader.unload();
                out("-- close");
                loader.load(new URLRequest(base + "child.swf"));
                loader.close();
                var once:Dynamic = null;
                once = function(_) {
                    flash.Lib.current.removeEventListener("enterFrame", once);
                    guard("after close numChildren", function() return loader.numChildren);
                    next();
                };
                flash.Lib.current.addEventListener("enterFrame", once);
            }
        ];
        next();
    }

    // The bytes of a file the test set-up wrote into Blobs.hx as hex text.
    static function blob(name:String):ByteArray {
        var hex:String = Reflect.field(Blobs, name);
        var b = new ByteArray();
        var i = 0;
        while (i < hex.length) {
            b.writeByte(Std.parseInt("0x" + hex.substr(i, 2)));
            i += 2;
        }
        b.position = 0;
        return b;
    }

    static function loadBytes(name:String) {
        out("-- loadBytes " + name);
        lastProgress = "";
        loader.loadBytes(blob(name));
        out("loadBytes returned");
    }
}
