// Loads the whole answer of a URL into `data`: as text, as a ByteArray or as
// URLVariables, by `dataFormat`. The load runs on the host; its events arrive
// on this object ("open", "progress", "httpStatus", "complete", or
// "httpStatus" and "ioError").
package flash.net {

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

    public native function close():void;
}

}
