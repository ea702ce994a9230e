// The loaded movie of UnloadSounds: its code starts a looping tone of its own.
@:sound("child.wav") class ChildTone extends flash.media.Sound {}

class SoundChild {
    static function main() {
        var channel = new ChildTone().play(0, 1000);
        trace("child playing " + (channel != null));
    }
}
