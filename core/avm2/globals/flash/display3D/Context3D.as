package flash.display3D {

import flash.events.EventDispatcher;

[Native(instance="abstract_class_allocator")]
public final class Context3D extends EventDispatcher {
    public function Context3D() {
        super();
    }
}
}
