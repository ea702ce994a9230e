// flash.net.URLStream against the loopback HTTP server that serves this movie:
// the events of a load as the stream passes them on, reads of the loaded
// bytes in the stream's byte order (a little-endian file written by the test
// with python's struct), a missing file's ioError, and the endian check.
import flash.events.Event;
import flash.events.HTTPStatusEvent;
import flash.events.IOErrorEvent;
import flash.events.ProgressEvent;
import flash.net.URLRequest;
import flash.net.URLStream;
import flash.utils.Endian;

class Streams {
    static function watch(what:String, s:URLStream, done:Void->Void) {
        s.addEventListener(Event.OPEN, function(_) trace(what + " open " + s.bytesAvailable));
        s.addEventListener(ProgressEvent.PROGRESS, function(e:ProgressEvent) trace(what + " progress " + e.bytesLoaded + " " + e.bytesTotal + " " + s.bytesAvailable));
        s.addEventListener(HTTPStatusEvent.HTTP_STATUS, function(e:HTTPStatusEvent) trace(what + " httpStatus " + e.status + " " + e.redirected));
        s.addEventListener(Event.COMPLETE, function(_) {
            trace(what + " complete " + s.bytesAvailable + " " + s.connected);
            done();
        });
        s.addEventListener(IOErrorEvent.IO_ERROR, function(e:IOErrorEvent) {
            trace(what + " ioError " + s.bytesAvailable);
            done();
        });
    }

    static function main() {
        var s = new URLStream();
        trace("fresh " + s.connected + " " + s.bytesAvailable + " " + s.endian);
        try {
            s.endian = cast "middleEndian";
        } catch (e:flash.errors.Error) {
            trace("endian " + e.errorID + " " + s.endian);
        }
        try {
            s.readByte();
        } catch (e:flash.errors.Error) {
            trace("early read " + e.errorID);
        }
        s.endian = Endian.LITTLE_ENDIAN;
        watch("numbers", s, function() {
            trace("read " + s.readUnsignedShort() + " " + s.readInt() + " " + s.readDouble() + " " + s.readBoolean() + " "
                + s.readUTF() + " left " + s.bytesAvailable);
            s.endian = Endian.BIG_ENDIAN;
            trace("big " + s.readUnsignedShort() + " left " + s.bytesAvailable);
            try {
                s.readInt();
            } catch (e:flash.errors.Error) {
                trace("past the end " + e.errorID);
            }
            s.close();
            trace("closed " + s.connected);
            var missing = new URLStream();
            watch("missing", missing, function() trace("done"));
            missing.load(new URLRequest("missing.bin"));
        });
        s.load(new URLRequest("numbers.bin"));
        trace("loading " + s.connected);
    }
}
