// Reads and writes a local file; not offered.
package flash.filesystem {

import __vindle__.stub_method;
import flash.events.EventDispatcher;

public class FileStream extends EventDispatcher {
    public function FileStream() {
        super();
    }

    public function close():void {
        stub_method("flash.filesystem.FileStream", "close");
    }
}

}
