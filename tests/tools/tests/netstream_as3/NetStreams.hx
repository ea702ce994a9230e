// AS3 NetConnection, NetStream and Video: a local connection's events and
// getters, the stream's client and seek reports, Video's size rules, and an
// FLV played through a Video once it has fully arrived.
import flash.events.Event;
import flash.events.NetStatusEvent;
import flash.media.Video;
import flash.net.NetConnection;
import flash.net.NetStream;

class NetStreams {
    static function out(s:String) {
        flash.Lib.trace(s);
    }

    static function videoSizes() {
        out("video " + new Video().width + "x" + new Video().height + " (0, 500) " + new Video(0, 500).width);
        for (size in [[-1, 10], [4000, 100], [8192, 1], [5000, 4000]]) {
            try {
                var v = new Video(size[0], size[1]);
                out("video " + size + " -> " + v.width + "x" + v.height);
            } catch (e:flash.errors.RangeError) {
                out("video " + size + " -> " + e.errorID);
            }
        }
    }

    static function connections():NetConnection {
        var unconnected = new NetConnection();
        try {
            unconnected.call("x", null);
        } catch (e:flash.errors.ArgumentError) {
            out("call unconnected -> " + e.errorID);
        }
        try {
            out(unconnected.protocol);
        } catch (e:flash.errors.ArgumentError) {
            out("protocol unconnected -> " + e.errorID);
        }
        out("uri unconnected " + unconnected.uri);
        var nc = new NetConnection();
        nc.addEventListener(NetStatusEvent.NET_STATUS, function(e:NetStatusEvent) out("nc " + e.info.code + " " + e.info.level));
        nc.connect(null);
        nc.connect(null);
        out("connected " + nc.connected + " uri " + nc.uri + " protocol " + nc.protocol + " nonce " + nc.farNonce);
        nc.call("ignored", null, 1, 2);
        var remote = new NetConnection();
        remote.connect("HTTPS://127.0.0.1:1/gateway");
        out("remoting connected " + remote.connected + " uri " + remote.uri);
        return nc;
    }

    static function seeks(nc:NetConnection) {
        var s = new NetStream(nc);
        out("client is the stream " + (s.client == s) + " time " + s.time + " bufferTime " + s.bufferTime);
        try {
            s.client = null;
        } catch (e:flash.errors.TypeError) {
            out("client null -> " + e.errorID);
        }
        s.addEventListener(NetStatusEvent.NET_STATUS, function(e:NetStatusEvent) out(e.info.code + " " + e.info.description));
        s.pause();
        s.seek(1.5);
        s.seek(-1);
    }

    static function main() {
        videoSizes();
        var nc = connections();
        seeks(nc);
        var ns = new NetStream(nc);
        ns.client = {onMetaData: function(m:Dynamic) out("meta " + m.width + "x" + m.height + " " + m.duration)};
        ns.addEventListener(NetStatusEvent.NET_STATUS, function(e:NetStatusEvent) {
            if (e.info.code != "NetStream.Buffer.Full") out(e.info.code);
        });
        var video = new Video(160, 120);
        video.attachNetStream(ns);
        flash.Lib.current.addChild(video);
        ns.play("clip.flv");
        ns.pause();
        var started = false;
        flash.Lib.current.addEventListener(Event.ENTER_FRAME, function(_) {
            if (!started && ns.bytesTotal > 0 && ns.bytesLoaded == ns.bytesTotal) {
                started = true;
                out("start");
                ns.resume();
            }
        });
    }
}
