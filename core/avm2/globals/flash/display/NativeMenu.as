package flash.display {

import flash.events.EventDispatcher;

public class NativeMenu extends EventDispatcher {
    private var _items:Array;
    private var _parent:NativeMenu;

    public function NativeMenu() {
        super();
        this._items = [];
    }
}
}
