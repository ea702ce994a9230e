package flash.desktop {

import __vindle__.stub_method;
import flash.events.EventDispatcher;

public class NativeProcess extends EventDispatcher {
    public function NativeProcess() {
        super();
    }

    public function start(info:NativeProcessStartupInfo):void {
        stub_method("flash.desktop.NativeProcess", "start");
    }

    public static function get isSupported():Boolean {
        return false;
    }
}
}
