package flash.desktop {

import flash.events.EventDispatcher;

public class Icon extends EventDispatcher {
    public var bitmaps:Array;

    public function Icon() {
        super();
        this.bitmaps = null;
    }
}
}
