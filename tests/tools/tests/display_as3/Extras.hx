// The smaller display members: metaData, the sound transforms of Sprite (its
// own) and SimpleButton (the player's), the 3D point stubs, the soft keyboard,
// trackAsMenu and the touch drags.
import flash.display.MovieClip;
import flash.display.SimpleButton;
import flash.display.Sprite;
import flash.geom.Point;
import flash.geom.Vector3D;
import flash.media.SoundMixer;
import flash.media.SoundTransform;

class Extras {
    static function out(s:String) {
        flash.Lib.trace(s);
    }

    static function attempt(what:String, f:Void->Void) {
        try {
            f();
            out(what + " ok");
        } catch (e:flash.errors.Error) {
            out(what + " threw " + Std.string(e));
        }
    }

    static function mix(t:SoundTransform):String {
        return t.volume + " " + t.leftToLeft + " " + t.leftToRight + " " + t.rightToLeft + " " + t.rightToRight;
    }

    static function main() {
        var s = new Sprite();
        var d:Dynamic = s;
        out("metaData fresh " + d.metaData);
        var m = {tag: "x"};
        d.metaData = m;
        out("metaData kept " + (d.metaData == m) + " " + d.metaData.tag);
        attempt("metaData = null", function() d.metaData = null);
        out("metaData after null " + d.metaData.tag);

        out("sprite sound " + mix(s.soundTransform));
        var t = new SoundTransform(0.555, -0.5);
        s.soundTransform = t;
        out("sprite sound set " + mix(s.soundTransform) + " fresh " + (s.soundTransform != s.soundTransform));
        t.volume = 0.1;
        out("sprite sound after changing the given object " + s.soundTransform.volume);
        var nan = new SoundTransform(Math.NaN);
        nan.leftToRight = 1e12;
        s.soundTransform = nan;
        out("sprite sound NaN and huge " + mix(s.soundTransform));
        attempt("sprite soundTransform = null", function() s.soundTransform = null);
        out("mixer untouched " + SoundMixer.soundTransform.volume);

        var a = new SimpleButton();
        var b = new SimpleButton();
        a.soundTransform = new SoundTransform(0.3);
        out("button sound " + b.soundTransform.volume + " mixer " + SoundMixer.soundTransform.volume);
        attempt("button soundTransform = null", function() a.soundTransform = null);
        SoundMixer.soundTransform = new SoundTransform(1);

        var p = s.local3DToGlobal(new Vector3D(10, 20, 30));
        out("local3DToGlobal " + p.x + " " + p.y);
        var v = s.globalToLocal3D(new Point(10, 20));
        out("globalToLocal3D " + v.x + " " + v.y + " " + v.z);
        out("requestSoftKeyboard " + s.requestSoftKeyboard());
        s.needsSoftKeyboard = true;
        out("needsSoftKeyboard " + s.needsSoftKeyboard);

        var c = new MovieClip();
        c.trackAsMenu = true;
        out("clip trackAsMenu " + c.trackAsMenu);
        b.trackAsMenu = true;
        out("button trackAsMenu " + b.trackAsMenu + " other " + a.trackAsMenu);
        attempt("startTouchDrag", function() s.startTouchDrag(1, true, null));
        attempt("stopTouchDrag", function() s.stopTouchDrag(1));
    }
}
