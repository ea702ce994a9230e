// In the window: a click writes the clipboard, a timer after it is refused,
// and ExternalInterface talks to the host's stand-in (--dummy-external-interface).
import flash.events.MouseEvent;
import flash.external.ExternalInterface;
import flash.system.System;

class WindowSystem {
    static function main() {
        trace("available " + ExternalInterface.available + " objectID " + ExternalInterface.objectID);
        trace("unknown answers " + ExternalInterface.call("unknownFunction", 1, "a", [true]));
        ExternalInterface.addCallback("ping", function() return "pong");
        var stage = flash.Lib.current.stage;
        var square = new flash.display.Sprite();
        square.graphics.beginFill(0xFF0000);
        square.graphics.drawRect(0, 0, 100, 100);
        stage.addChild(square);
        stage.addEventListener(MouseEvent.CLICK, function(_) {
            System.setClipboard("written by a click");
            trace("click wrote the clipboard");
            haxe.Timer.delay(function() {
                try {
                    System.setClipboard("written by a timer");
                    trace("timer wrote the clipboard");
                } catch (e:flash.errors.Error) {
                    trace("timer refused " + e.errorID);
                }
            }, 50);
        });
        trace("ready");
    }
}
