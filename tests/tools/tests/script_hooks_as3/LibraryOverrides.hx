// A movie's overrides of class-library methods: the loader accepts an
// override only when its return type names the same class as the library's
// method, `void` included, and the engine's own calls then reach the override.
import flash.display.Sprite;
import flash.events.Event;

class Watched extends Sprite {
    public function new() {
        super();
    }

    override public function addEventListener(type:String, listener:Dynamic->Void, useCapture:Bool = false,
            priority:Int = 0, useWeakReference:Bool = false):Void {
        trace("addEventListener " + type);
        super.addEventListener(type, listener, useCapture, priority, useWeakReference);
    }

    override public function removeEventListener(type:String, listener:Dynamic->Void, useCapture:Bool = false):Void {
        trace("removeEventListener " + type);
        super.removeEventListener(type, listener, useCapture);
    }

    override public function dispatchEvent(event:Event):Bool {
        trace("dispatchEvent " + event.type);
        return super.dispatchEvent(event);
    }

    override public function toString():String {
        return "a watched sprite";
    }
}

class LibraryOverrides {
    static function main() {
        var w = new Watched();
        var heard = function(e:Event) trace("heard " + e.type);
        w.addEventListener("ping", heard);
        trace("dispatched: " + w.dispatchEvent(new Event("ping")));
        w.removeEventListener("ping", heard);
        trace("dispatched: " + w.dispatchEvent(new Event("ping")));
        var any:Dynamic = w;
        var empty:Dynamic = "";
        trace("as text: " + (empty + any));
    }
}
