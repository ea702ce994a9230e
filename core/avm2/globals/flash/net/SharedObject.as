package flash.net {

import flash.events.EventDispatcher;

[Native(instance="abstract_class_allocator")]
public class SharedObject extends EventDispatcher {
}

}
