// flash.net.Socket against a loopback server that answers in small chunks:
// the movie waits until enough bytes have arrived, a read past what arrived
// throws EOFError 2030 and takes nothing, and what the movie writes is checked
// by the server with python's struct (it answers "ok" or what it got).
import flash.errors.EOFError;
import flash.errors.IOError;
import flash.events.Event;
import flash.events.IOErrorEvent;
import flash.events.ProgressEvent;
import flash.net.Socket;
import flash.utils.ByteArray;
import flash.utils.Endian;

class SocketBytes {
    static function main() {
        var port = Std.parseInt(haxe.macro.Compiler.getDefine("chat_port"));
        var s = new Socket();
        trace("fresh " + s.timeout + " " + s.endian + " " + s.objectEncoding + " " + s.connected + " " + s.bytesAvailable);
        s.timeout = 100;
        trace("timeout " + s.timeout);
        s.timeout = 20000;
        for (port in [65536, -1]) {
            try {
                s.connect("127.0.0.1", port);
            } catch (e:flash.errors.Error) {
                trace("port " + port + " " + e.errorID);
            }
        }
        try {
            s.writeInt(1);
        } catch (e:IOError) {
            trace("unconnected write " + e.errorID);
        }
        var phase = 0;
        s.addEventListener(Event.CONNECT, function(_) {
            trace("connected " + s.connected);
            s.writeInt(-2);
            s.writeDouble(1.5);
            s.writeUTF("h\u00e9");
            s.endian = Endian.LITTLE_ENDIAN;
            s.writeShort(0x1234);
            s.endian = Endian.BIG_ENDIAN;
            s.writeUTFBytes("end");
            s.flush();
        });
        s.addEventListener(ProgressEvent.SOCKET_DATA, function(e:ProgressEvent) {
            if (phase == 0) {
                // The server's answer to our bytes, "ok" as a UTF string, whose
                // last byte comes in a chunk of its own.
                try {
                    trace("server " + s.readUTF());
                } catch (err:EOFError) {
                    // The length came without the whole text: its two bytes are taken.
                    trace("reply incomplete, " + s.bytesAvailable + " waiting");
                    phase = -1;
                    return;
                }
            }
            if (phase == -1) {
                trace("server " + s.readUTFBytes(2));
                phase = 1;
                return;
            }
            if (phase == 1) {
                // 13 bytes in three chunks: an int, a double and a byte.
                if (s.bytesAvailable < 13) {
                    try {
                        s.readBytes(new ByteArray(), 0, 13);
                    } catch (err:EOFError) {
                        trace("early read " + err.errorID + " kept " + s.bytesAvailable);
                    }
                    return;
                }
                trace("numbers " + s.readInt() + " " + s.readDouble() + " " + s.readUnsignedByte() + " left " + s.bytesAvailable);
                phase = 2;
                return;
            }
            if (phase == 2 && s.bytesAvailable >= 7) {
                // A UTF-8 byte-order mark overrides the character set asked for.
                trace("multi " + s.readMultiByte(7, "iso-8859-1"));
                phase = 3;
            }
        });
        s.addEventListener(Event.CLOSE, function(_) {
            trace("closed by the peer " + s.connected + " " + s.bytesAvailable);
            try {
                s.readByte();
            } catch (e:IOError) {
                trace("read after close " + e.errorID);
            }
        });
        s.addEventListener(IOErrorEvent.IO_ERROR, function(e:IOErrorEvent) trace("ioError " + e.errorID));
        s.connect("127.0.0.1", port);
    }
}
