// A web view over the stage; not offered.
package flash.media {

import __vindle__.stub_constructor;
import flash.events.EventDispatcher;

public final class StageWebView extends EventDispatcher {
    public function StageWebView(...args) {
        super();
        stub_constructor("flash.media.StageWebView");
    }
}

}
