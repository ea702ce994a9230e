// Touch and game-controller input from vindle-run's input file: touch events
// on a box and at the stage once Multitouch.inputMode is "touchPoint" (with
// the primary touch also acting as the mouse), and a controller whose arrival,
// control values and leaving reach a GameInput object and its controls.
import flash.display.Sprite;
import flash.events.Event;
import flash.events.GameInputEvent;
import flash.events.MouseEvent;
import flash.events.TouchEvent;
import flash.ui.GameInput;
import flash.ui.GameInputDevice;
import flash.ui.Multitouch;
import flash.ui.MultitouchInputMode;

class TouchInput {
    static var frame = 0;

    static function name(o:Dynamic):String {
        return o == null ? "null" : Std.isOfType(o, flash.display.Stage) ? "stage" : o.name;
    }

    static function main() {
        var root = flash.Lib.current;
        var stage = root.stage;
        root.name = "root";
        stage.addEventListener(Event.ENTER_FRAME, function(_) frame++);
        trace("inputMode " + Multitouch.inputMode + ", mapTouchToMouse " + Multitouch.mapTouchToMouse);
        try {
            Multitouch.inputMode = cast "TouchPoint";
        } catch (e:flash.errors.Error) {
            trace("inputMode TouchPoint " + e.errorID);
        }
        Multitouch.inputMode = MultitouchInputMode.TOUCH_POINT;
        trace("inputMode " + Multitouch.inputMode);

        var box = new Sprite();
        box.name = "box";
        box.graphics.beginFill(0xFF0000);
        box.graphics.drawRect(0, 0, 100, 100);
        box.x = 50;
        box.y = 50;
        root.addChild(box);
        var touchTypes = [
            TouchEvent.TOUCH_BEGIN, TouchEvent.TOUCH_MOVE, TouchEvent.TOUCH_END, TouchEvent.TOUCH_TAP,
            TouchEvent.TOUCH_OVER, TouchEvent.TOUCH_OUT, TouchEvent.TOUCH_ROLL_OVER, TouchEvent.TOUCH_ROLL_OUT
        ];
        for (type in touchTypes) {
            box.addEventListener(type, function(e:TouchEvent) {
                trace(frame + " box " + e.type + " id " + e.touchPointID + " primary " + e.isPrimaryTouchPoint + " local "
                    + e.localX + "," + e.localY + " stage " + e.stageX + "," + e.stageY + " bubbles " + e.bubbles
                    + " size " + e.sizeX + "," + e.sizeY + " pressure " + e.pressure + " related " + name(e.relatedObject));
            });
            stage.addEventListener(type, function(e:TouchEvent) {
                trace(frame + " stage hears " + e.type + " id " + e.touchPointID + " from " + name(e.target) + " phase " + e.eventPhase);
            });
        }
        for (type in [MouseEvent.MOUSE_DOWN, MouseEvent.MOUSE_UP, MouseEvent.CLICK])
            box.addEventListener(type, function(e:MouseEvent) trace(frame + " box " + e.type + " at " + e.stageX + "," + e.stageY));

        trace("GameInput supported " + GameInput.isSupported + ", devices " + GameInput.numDevices);
        try {
            GameInput.getDeviceAt(0);
        } catch (e:flash.errors.Error) {
            trace("getDeviceAt(0) " + e.errorID);
        }
        var input = new GameInput();
        input.addEventListener(GameInputEvent.DEVICE_ADDED, function(e:GameInputEvent) {
            var d:GameInputDevice = e.device;
            var controls = [for (i in 0...d.numControls) d.getControlAt(i)];
            trace(frame + " deviceAdded " + d.name + " controls " + d.numControls + " devices " + GameInput.numDevices
                + " same " + (GameInput.getDeviceAt(0) == d) + " enabled " + d.enabled);
            try {
                trace("value while disabled " + controls[0].value);
            } catch (err:flash.errors.IOError) {
                trace("value while disabled: " + err.message);
            }
            d.enabled = true;
            for (c in controls) {
                trace("control " + c.id + " " + c.minValue + ".." + c.maxValue + " value " + c.value + " device " + (c.device == d));
                c.addEventListener(Event.CHANGE, function(_) trace(frame + " change " + c.id + " " + c.value));
            }
        });
        input.addEventListener(GameInputEvent.DEVICE_REMOVED, function(e:GameInputEvent) {
            trace(frame + " deviceRemoved " + e.device.name + " devices " + GameInput.numDevices);
        });
    }
}
