// Loads the whole answer of a URL into `data`: as text, as a ByteArray or as
// URLVariables, by `dataFormat`. The load runs on the host; its events arrive
// on this object ("open", "progress", "httpStatus", "complete", or
// "httpStatus" and "ioError").
package flash.net {

import __vindle__.stub_method;
import flash.events.EventDispatcher;

public class URLLoader extends EventDispatcher {
    // Written by the load by slot.
    public var data:*;
    public var dataFormat:String = "text";
    public var bytesLoaded:uint = 0;
    public var bytesTotal:uint = 0;

    public function URLLoader(request:URLRequest = null) {
        super();
        if (request != null) {
            this.load(request);
        }
    }

    [Native]
    public native function load(request:URLRequest):void;

    // A running load cannot be cancelled.
    public function close():void {
        stub_method("flash.net.URLLoader", "close");
    }
}

}
