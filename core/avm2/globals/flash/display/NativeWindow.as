package flash.display {

import flash.events.EventDispatcher;

public class NativeWindow extends EventDispatcher {
    public function NativeWindow(initOptions:Object = null) {
        super();
    }
}
}
