// The AS3 sound classes: SoundTransform's rules, a channel made by script,
// SoundMixer's settings and computeSpectrum's output, an embedded sound
// played at half volume, a tagged MP3 loaded by URL with its events, and the
// errors of the load methods.
import flash.events.Event;
import flash.events.IOErrorEvent;
import flash.events.ProgressEvent;
import flash.media.ID3Info;
import flash.media.Sound;
import flash.media.SoundChannel;
import flash.media.SoundMixer;
import flash.media.SoundTransform;
import flash.utils.ByteArray;
import flash.utils.Endian;

@:sound("tone.mp3")
class Tone extends Sound {}

class Sounds {
    static function out(s:String) {
        flash.Lib.trace(s);
    }

    static function loadUrl(s:Sound, url:String) {
        s.load(new flash.net.URLRequest(url));
    }

    static function r(v:Float):String {
        return "" + Math.round(v * 10000) / 10000;
    }

    static function transforms() {
        var t = new SoundTransform();
        out("default " + t.volume + " " + t.leftToLeft + " " + t.leftToRight + " " + t.rightToLeft + " " +
            t.rightToRight + " pan " + t.pan);
        t = new SoundTransform(0.5, -1);
        out("(0.5, -1) " + t.volume + " " + r(t.leftToLeft) + " " + t.rightToRight + " pan " + r(t.pan));
        t.leftToRight = 0.3;
        out("leftToRight 0.3 pan " + t.pan);
        t.pan = 2;
        out("pan 2 leftToLeft " + t.leftToLeft + " rightToRight " + r(t.rightToRight));
    }

    static function scriptChannel() {
        var c = new SoundChannel();
        var st = c.soundTransform;
        out("channel position " + c.position + " volume " + st.volume + " ltl " + st.leftToLeft + " rtr " +
            st.rightToRight);
        c.stop();
        out("channel stopped position " + c.position);
    }

    static function mixer() {
        out("bufferTime " + SoundMixer.bufferTime);
        SoundMixer.bufferTime = -3;
        out("bufferTime -3 -> " + SoundMixer.bufferTime);
        var a = SoundMixer.soundTransform;
        var b = SoundMixer.soundTransform;
        out("mixer transforms distinct " + (a != b) + " equal " + (a.volume == b.volume));
        try {
            SoundMixer.soundTransform = null;
        } catch (e:flash.errors.TypeError) {
            out("mixer transform null -> " + e.errorID);
        }
        var bytes = new ByteArray();
        for (i in 0...5000) bytes.writeByte(7);
        bytes.position = 100;
        SoundMixer.computeSpectrum(bytes, false, 0);
        out("spectrum length " + bytes.length + " position " + bytes.position);
        var empty = new ByteArray();
        empty.endian = Endian.LITTLE_ENDIAN;
        SoundMixer.computeSpectrum(empty, true, 3);
        out("spectrum little length " + empty.length + " position " + empty.position);
        try {
            SoundMixer.computeSpectrum(null);
        } catch (e:flash.errors.TypeError) {
            out("spectrum null -> " + e.errorID);
        }
    }

    static function byteLoads() {
        var s = new Sound();
        out("fresh length " + s.length + " bytesLoaded " + s.bytesLoaded + " id3 " + s.id3);
        try {
            s.loadCompressedDataFromByteArray(null, 0);
        } catch (e:flash.errors.TypeError) {
            out("bytes null -> " + e.errorID);
        }
        var b = new ByteArray();
        b.writeByte(1);
        try {
            s.loadCompressedDataFromByteArray(b, 1);
        } catch (e:flash.errors.ArgumentError) {
            out("past the end -> " + e.errorID + " position " + b.position);
        }
        var target = new ByteArray();
        target.writeByte(9);
        target.writeByte(9);
        target.position = 1;
        s.extract(target, 2.1);
        out("extract length " + target.length + " position " + target.position + " byte1 " + target[1]);
        var queued = [];
        for (i in 0...33) queued.push(s.play());
        out("queued 32 " + (queued[31] != null) + " 33rd " + queued[32]);
    }

    static function embedded() {
        var tone = new Tone();
        out("embedded length " + (tone.length > 900 && tone.length < 1200) + " bytesTotal " + (tone.bytesTotal > 0));
        out("past the end " + tone.play(100000));
        var half = tone.play(0, 0, new SoundTransform(0.5));
        out("half volume " + half.soundTransform.volume);
        half.stop();
        var quiet = tone.play(0, 0, new SoundTransform(0));
        quiet.addEventListener(Event.SOUND_COMPLETE, function(_) out("soundComplete"));
        var stopped = tone.play();
        stopped.stop();
        stopped.addEventListener(Event.SOUND_COMPLETE, function(_) out("stopped channel completed"));
        try {
            loadUrl(tone, "tagged.mp3");
        } catch (e:flash.errors.Error) {
            out("load on embedded -> " + e.errorID);
        }
    }

    static function urlLoad() {
        var s = new Sound();
        var early = s.play();
        early.soundTransform = new SoundTransform(0.25);
        for (type in [Event.OPEN, Event.COMPLETE, Event.ID3])
            s.addEventListener(type, function(e:Event) {
                out(e.type + (e.type == Event.COMPLETE ? " length " + (s.length > 900) : ""));
                if (e.type == Event.ID3) {
                    var i:ID3Info = s.id3;
                    out("id3 " + i.album + "|" + i.artist + "|" + i.songName + "|" + i.comment + "|" + i.track +
                        "|" + i.year + "|" + i.genre);
                }
                if (e.type == Event.COMPLETE) out("early channel volume " + early.soundTransform.volume);
            });
        s.addEventListener(ProgressEvent.PROGRESS,
            function(e:ProgressEvent) out("progress " + (e.bytesLoaded == e.bytesTotal && e.bytesTotal > 1000)));
        loadUrl(s, "tagged.mp3");
        try {
            loadUrl(s, "tagged.mp3");
        } catch (e:flash.errors.Error) {
            out("second load -> " + e.errorID);
        }
        var missing = new Sound();
        missing.addEventListener(IOErrorEvent.IO_ERROR, function(e:IOErrorEvent) out("missing " + e.errorID + " " + e.text));
        loadUrl(missing, "missing.mp3");
    }

    static function main() {
        transforms();
        scriptChannel();
        mixer();
        byteLoads();
        embedded();
        urlLoad();
    }
}
