// A motion or location sensor; there is none.
package flash.sensors {

import __vindle__.stub_getter;
import __vindle__.stub_method;
import flash.events.EventDispatcher;

public class Geolocation extends EventDispatcher {
    public function Geolocation() {
        super();
    }

    public static function get isSupported():Boolean {
        return false;
    }

    public function get muted():Boolean {
        stub_getter("flash.sensors.Geolocation", "muted");
        return true;
    }

    public function setRequestedUpdateInterval(interval:Number):void {
        stub_method("flash.sensors.Geolocation", "setRequestedUpdateInterval");
    }
}

}
