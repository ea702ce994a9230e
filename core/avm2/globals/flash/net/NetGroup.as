// A peer-to-peer group; not offered.
package flash.net {

import __vindle__.stub_constructor;
import flash.events.EventDispatcher;

public class NetGroup extends EventDispatcher {
    public function NetGroup(connection:NetConnection, groupspec:String) {
        super();
        stub_constructor("flash.net.NetGroup");
    }
}

}
