// The protection facts of a protected stream; the player plays no protected
// content, so the data is not read.
package flash.net.drm {

import __vindle__.stub_constructor;
import flash.utils.ByteArray;

public class DRMContentData {
    public function DRMContentData(rawData:ByteArray = null) {
        super();
        stub_constructor("flash.net.drm.DRMContentData");
    }
}
}
