package flash.text {

import flash.display.DisplayObject;

[Native(instance="abstract_class_allocator")]
public final class StaticText extends DisplayObject {
    public function StaticText() {
        super();
    }

    [Native]
    public native function get text():String;
}
}
