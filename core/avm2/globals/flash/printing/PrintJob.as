// A print job; printing is not offered.
package flash.printing {

import flash.events.EventDispatcher;

public class PrintJob extends EventDispatcher {
    public function PrintJob() {
        super();
    }
}

}
