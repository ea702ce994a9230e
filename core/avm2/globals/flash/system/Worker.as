package flash.system {

import flash.events.EventDispatcher;

[Native(instance="abstract_class_allocator")]
public final class Worker extends EventDispatcher {
}

}
