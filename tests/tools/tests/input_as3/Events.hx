// Input at AS3 display objects: an outer sprite (a red 200 x 200 square of the
// asset movie, at 50, 50) holding an inner one (blue, 80 x 80 at 40, 40 inside
// it, double clicks on),
// and the stage. Every pointer event either sprite hears is traced with its
// phase, target and related object; the stage traces keys, the wheel, "resize"
// and "fullScreen". The stage does not scale, so a window resize reaches the
// movie. Key F asks for full screen from the key handler; once, from a frame,
// it asks outside any input and traces the error. The outer sprite's context
// menu has one custom item (nothing listens to the right button, which would
// keep the menu from opening).
import flash.display.Sprite;
import flash.display.StageAlign;
import flash.display.StageDisplayState;
import flash.display.StageScaleMode;
import flash.events.ContextMenuEvent;
import flash.events.Event;
import flash.events.FullScreenEvent;
import flash.events.KeyboardEvent;
import flash.events.MouseEvent;
import flash.ui.ContextMenu;
import flash.ui.ContextMenuItem;

@:bind class OuterBox extends Sprite {}
@:bind class InnerBox extends Sprite {}

class Events {
    static function out(s:String) {
        flash.Lib.trace(s);
    }

    static function nameOf(o:Dynamic):String {
        if (o == null) return "null";
        if (Std.isOfType(o, flash.display.Stage)) return "stage";
        return o.name;
    }

    static function box(s:Sprite, name:String, x:Float, y:Float):Sprite {
        s.name = name;
        s.x = x;
        s.y = y;
        return s;
    }

    static function listen(s:Sprite) {
        var types:Array<String> = [
            "mouseOver", "mouseOut", "rollOver", "rollOut", "mouseDown", "mouseUp", "click", "doubleClick",
            "mouseWheel"
        ];
        for (t in types) {
            s.addEventListener(t, function(e:MouseEvent) {
                var line = s.name + " " + e.type + " phase " + e.eventPhase + " target " + nameOf(e.target);
                if (e.relatedObject != null || e.type.indexOf("Over") >= 0 || e.type.indexOf("Out") >= 0)
                    line += " related " + nameOf(e.relatedObject);
                if (e.type == MouseEvent.MOUSE_WHEEL) line += " delta " + e.delta;
                line += " at " + e.localX + "," + e.localY;
                out(line);
            });
        }
    }

    static function main() {
        var stage = flash.Lib.current.stage;
        stage.scaleMode = StageScaleMode.NO_SCALE;
        stage.align = StageAlign.TOP_LEFT;
        var outer = box(new OuterBox(), "outer", 50, 50);
        var inner = box(new InnerBox(), "inner", 40, 40);
        inner.doubleClickEnabled = true;
        outer.addChild(inner);
        flash.Lib.current.addChild(outer);
        listen(outer);
        listen(inner);
        inner.addEventListener(MouseEvent.MOUSE_MOVE, function(e:MouseEvent) {
            out("inner mouseMove at " + e.localX + "," + e.localY);
        });
        stage.addEventListener(MouseEvent.CLICK, function(e:MouseEvent) {
            out("stage click target " + nameOf(e.target) + " phase " + e.eventPhase);
        });
        stage.addEventListener(MouseEvent.MOUSE_WHEEL, function(e:MouseEvent) {
            out("stage mouseWheel target " + nameOf(e.target) + " delta " + e.delta);
        });
        stage.addEventListener(KeyboardEvent.KEY_DOWN, function(e:KeyboardEvent) {
            out("stage keyDown " + e.keyCode + " char " + e.charCode + " shift " + e.shiftKey + " target "
                + nameOf(e.target));
            if (e.keyCode == 70) {
                stage.displayState = StageDisplayState.FULL_SCREEN;
                out("displayState " + stage.displayState);
            }
        });
        stage.addEventListener(KeyboardEvent.KEY_UP, function(e:KeyboardEvent) {
            out("stage keyUp " + e.keyCode + " target " + nameOf(e.target));
        });
        stage.addEventListener(Event.RESIZE, function(e:Event) {
            out("stage resize " + stage.stageWidth + "x" + stage.stageHeight);
        });
        stage.addEventListener(FullScreenEvent.FULL_SCREEN, function(e:FullScreenEvent) {
            out("stage fullScreen " + e.fullScreen + " state " + stage.displayState);
        });
        var menu = new ContextMenu();
        var hi = new ContextMenuItem("Say hi");
        hi.addEventListener(ContextMenuEvent.MENU_ITEM_SELECT, function(e:ContextMenuEvent) {
            out("menuItemSelect " + hi.caption + " mouseTarget " + nameOf(e.mouseTarget) + " owner "
                + nameOf(e.contextMenuOwner));
        });
        menu.customItems = [hi];
        outer.contextMenu = menu;
        var frames = 0;
        flash.Lib.current.addEventListener(Event.ENTER_FRAME, function(e:Event) {
            frames++;
            if (frames != 2) return;
            try {
                stage.displayState = StageDisplayState.FULL_SCREEN;
                out("full screen outside input: allowed");
            } catch (err:Dynamic) {
                out("full screen outside input: " + err.errorID + " " + stage.displayState);
            }
        });
        out("ready");
    }
}
