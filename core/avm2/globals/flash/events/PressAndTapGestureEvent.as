package flash.events {

public class PressAndTapGestureEvent extends GestureEvent {
    public static const GESTURE_PRESS_AND_TAP:String = "gesturePressAndTap";

    private var _tapLocalX:Number;
    private var _tapLocalY:Number;

    // The fourth modifier flag is the command key, in the constructor and in
    // clone alike.
    public function PressAndTapGestureEvent(type:String, bubbles:Boolean = true, cancelable:Boolean = false,
                                            phase:String = null, localX:Number = 0, localY:Number = 0,
                                            tapLocalX:Number = 0, tapLocalY:Number = 0, ctrlKey:Boolean = false,
                                            altKey:Boolean = false, shiftKey:Boolean = false,
                                            commandKey:Boolean = false) {
        super(type, bubbles, cancelable, phase, localX, localY, ctrlKey, altKey, shiftKey, commandKey);
        this.tapLocalX = tapLocalX;
        this.tapLocalY = tapLocalY;
    }

    public function get tapLocalX():Number {
        return this._tapLocalX;
    }

    public function set tapLocalX(value:Number):void {
        this._tapLocalX = value;
    }

    public function get tapLocalY():Number {
        return this._tapLocalY;
    }

    public function set tapLocalY(value:Number):void {
        this._tapLocalY = value;
    }

    [Native]
    public native function get tapStageX():Number;

    [Native]
    public native function get tapStageY():Number;

    override public function clone():Event {
        return new PressAndTapGestureEvent(this.type, this.bubbles, this.cancelable, this.phase, this.localX,
                                           this.localY, this.tapLocalX, this.tapLocalY, this.ctrlKey, this.altKey,
                                           this.shiftKey, this.commandKey);
    }

    override public function toString():String {
        return this.formatToString("PressAndTapGestureEvent", "type", "bubbles", "cancelable", "phase", "localX",
                                   "localY", "tapLocalX", "tapLocalY", "ctrlKey", "altKey", "shiftKey");
    }
}
}
