// A stream of an adaptive media source; not offered.
package flash.media {

import __vindle__.stub_constructor;
import flash.events.EventDispatcher;

public class AVStream extends EventDispatcher {
    public function AVStream(source:AVSource) {
        super();
        stub_constructor("flash.media.AVStream");
    }
}

}
