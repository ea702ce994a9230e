// The device's picture library; not offered.
package flash.media {

import flash.events.EventDispatcher;

public class CameraRoll extends EventDispatcher {
    public function CameraRoll() {
        super();
    }
}

}
