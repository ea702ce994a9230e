// A library clip whose first frame starts a tone (Beeper), made by script
// inside a sprite: the clip's own sound transform (0.5) and its parent's
// (0.5) both apply, so the mixer plays the tone at a quarter of its level.
import flash.display.MovieClip;
import flash.display.Sprite;
import flash.media.SoundTransform;

@:bind class Beeper extends MovieClip {}

class Beeps {
    static function main() {
        var holder = new Sprite();
        holder.soundTransform = new SoundTransform(0.5);
        flash.Lib.current.addChild(holder);
        var beeper = new Beeper();
        beeper.stop();
        holder.addChild(beeper);
        beeper.soundTransform = new SoundTransform(0.5);
        flash.Lib.trace("beeper " + beeper.soundTransform.volume + " holder " + holder.soundTransform.volume);
    }
}
