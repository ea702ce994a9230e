// Loader.unloadAndStop stops the sounds the loaded movie's code started: the
// child's looping tone falls silent, the parent's own looping tone goes on.
// The script checking the recorded audio tells the two tones apart by pitch.
import flash.display.Loader;
import flash.events.Event;
import flash.utils.ByteArray;

@:sound("parent.wav") class ParentTone extends flash.media.Sound {}
@:file("soundchild.swf") class SoundChildMovie extends ByteArray {}

class UnloadSounds {
    static function main() {
        var own = new ParentTone().play(0, 1000);
        var loader = new Loader();
        flash.Lib.current.addChild(loader);
        loader.contentLoaderInfo.addEventListener(Event.COMPLETE, function(_) trace("complete"));
        loader.loadBytes(new SoundChildMovie());
        var frame = 0;
        flash.Lib.current.stage.addEventListener(Event.ENTER_FRAME, function(_) {
            frame++;
            if (frame == 12) {
                trace("unloadAndStop at frame " + frame);
                loader.unloadAndStop();
            }
            if (frame == 20) trace("parent channel position advanced " + (own.position > 0));
        });
    }
}
