// Loader.unloadAndStop stops what the loaded movie's code started: its Timer
// (which then reads as not running), its interval and timeout, and its
// listeners on the stage. The parent's own timer and stage listener go on.
import flash.display.Loader;
import flash.events.Event;
import flash.utils.ByteArray;
import flash.utils.Timer;

@:file("unloadchild.swf") class ChildMovie extends ByteArray {}

class UnloadTimers {
    static function main() {
        var stage = flash.Lib.current.stage;
        var loader = new Loader();
        flash.Lib.current.addChild(loader);
        var own = new Timer(10);
        var ownTicks = 0;
        own.addEventListener("timer", function(_) ownTicks++);
        own.start();
        var frame = 0;
        var unloadedAt = -1;
        var ticksAtUnload = 0;
        loader.contentLoaderInfo.addEventListener(Event.COMPLETE, function(_) trace("complete"));
        loader.contentLoaderInfo.addEventListener(Event.UNLOAD, function(_) trace("unload"));
        stage.addEventListener(Event.ENTER_FRAME, function(_) {
            frame++;
            if (frame == 1) loader.loadBytes(new ChildMovie());
            if (UnloadShared.timer != null && unloadedAt < 0 && frame == 4) {
                // The child's stage listener, added after this one, still hears this
                // frame's event: a dispatch calls the listeners it started with.
                trace("-- unloadAndStop, child timer running " + UnloadShared.timer.running);
                loader.unloadAndStop();
                unloadedAt = frame;
                ticksAtUnload = ownTicks;
                trace("child timer running " + UnloadShared.timer.running);
            }
            if (unloadedAt > 0 && frame == unloadedAt + 5)
                trace("parent frame " + frame + ", own timer went on " + (ownTicks > ticksAtUnload) + ", running " + own.running);
        });
    }
}
