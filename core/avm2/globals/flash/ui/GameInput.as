package flash.ui {

import flash.events.EventDispatcher;

public final class GameInput extends EventDispatcher {
    public function GameInput() {
        super();
        GameInput.register(this);
    }

    [Native]
    private static native function register(gameInput:GameInput):void;

    [Native]
    public static native function get isSupported():Boolean;

    [Native]
    public static native function get numDevices():int;

    [Native]
    public static native function getDeviceAt(index:int):GameInputDevice;
}
}
