// Loads a movie that starts a long sound on its first frame and throws it
// away with unloadAndStop after a while: the sound must stop with it.
import flash.display.Loader;
import flash.net.URLRequest;

class SoundTest {
    static function main() {
        var loader = new Loader();
        flash.Lib.current.addChild(loader);
        loader.contentLoaderInfo.addEventListener("complete", function(_) flash.Lib.trace("complete"));
        loader.load(new URLRequest("sound.swf"));
        var frames = 0;
        flash.Lib.current.addEventListener("enterFrame", function(_) {
            frames++;
            if (frames == 20) {
                flash.Lib.trace("unloadAndStop");
                loader.unloadAndStop();
            }
        });
    }
}
