package flash.net {

import flash.events.EventDispatcher;

public class FileReference extends EventDispatcher {
    public function FileReference() {
        super();
    }
}

}
