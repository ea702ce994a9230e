// The loaded movie: a Timer, an interval, a timeout due after the unload and
// two stage listeners, each tracing while it still runs.
import flash.events.Event;
import flash.utils.Timer;

class UnloadChild {
    static function main() {
        var stage = flash.Lib.current.stage;
        var t = new Timer(10);
        t.addEventListener("timer", function(_) trace("child timer"));
        t.start();
        UnloadShared.timer = t;
        untyped __global__["flash.utils.setInterval"](function() trace("child interval"), 10);
        untyped __global__["flash.utils.setTimeout"](function() trace("child timeout"), 350);
        stage.addEventListener(Event.ENTER_FRAME, function(_) trace("child stage enterFrame"));
        stage.addEventListener(Event.RESIZE, function(_) trace("child stage resize"), false, 0, true);
        trace("child started");
    }
}
