import flash.display.DisplayObject;
import flash.display.Shape;
import flash.events.Event;

// Bound by the test to the second shape the main timeline places.
class Star extends Shape {
    public function new() {
        super();
        trace("Star constructed, parent " + (parent == null ? "none" : "set") + ", graphics " + (graphics != null));
    }
}

// Bound by the test to the button the main timeline places.
class Knob extends flash.display.SimpleButton {
    public function new() {
        super();
        trace("Knob constructed, up state " + (upState != null));
    }
}

class Timeline {
    static function describe(c:DisplayObject):String {
        if (c == null) return "null";
        return Type.getClassName(Type.getClass(c)) + " " + c.name + " " + Std.isOfType(c, Shape) + " " +
            c.width + "x" + c.height + " at " + c.x + "," + c.y + " parent " + (c.parent != null);
    }

    static function main() {
        var root = flash.Lib.current;
        trace("children " + root.numChildren);
        for (i in 0...root.numChildren) trace(i + ": " + describe(root.getChildAt(i)));
        var star = root.getChildByName("star");
        trace("by name: " + describe(star));
        trace("same object: " + (star == root.getChildAt(1)));
        trace("button: " + describe(root.getChildByName("knob")));
        var label:flash.text.StaticText = cast root.getChildByName("label");
        trace("static text: " + Type.getClassName(Type.getClass(label)) + " " + label.text);
        trace("morph shape: " + Type.getClassName(Type.getClass(root.getChildByName("morph"))));
        var s:Shape = cast root.getChildAt(0);
        s.x = 100;
        s.graphics.beginFill(0x00ff00);
        s.graphics.drawRect(0, 0, 10, 10);
        trace("moved: " + describe(s));
        var heard = false;
        root.addEventListener(Event.ENTER_FRAME, function(_) {
            if (heard) return;
            heard = true;
            trace("next frame: " + describe(root.getChildAt(0)) + ", same " + (root.getChildAt(0) == s));
        });
    }
}
