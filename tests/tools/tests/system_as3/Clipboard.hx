// System.setClipboard is taken while a press or release is handled and
// refused (Error #2176) from a timer; Clipboard.input clicks once on frame 4.
import flash.events.MouseEvent;
import flash.system.System;

class Clipboard {
    static function attempt(when:String, text:String) {
        try {
            System.setClipboard(text);
            trace(when + ": taken");
        } catch (e:flash.errors.Error) {
            trace(when + ": " + Type.getClassName(Type.getClass(e)) + " " + e.errorID);
        }
    }

    static function main() {
        var stage = flash.Lib.current.stage;
        stage.addEventListener(MouseEvent.MOUSE_DOWN, function(_) attempt("press", "from the press"));
        stage.addEventListener(MouseEvent.MOUSE_UP, function(_) attempt("release", "from the release"));
        stage.addEventListener(MouseEvent.CLICK, function(_) {
            attempt("click", "from the click");
            haxe.Timer.delay(function() attempt("timer", "from a timer"), 1);
        });
        attempt("start", "at start");
    }
}
