// An adaptive media source; not offered.
package flash.media {

import flash.events.EventDispatcher;

public class AVSource extends EventDispatcher {
    public function AVSource() {
        super();
    }
}

}
