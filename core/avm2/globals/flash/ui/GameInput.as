package flash.ui {

import flash.events.EventDispatcher;

public final class GameInput extends EventDispatcher {
    public function GameInput() {
        super();
        GameInput.register(this);
    }

    private static native function register(gameInput:GameInput):void;

    public static native function get isSupported():Boolean;

    public static native function get numDevices():int;

    public static native function getDeviceAt(index:int):GameInputDevice;
}
}
