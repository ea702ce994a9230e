package flash.system {

[Native(instance="abstract_class_allocator")]
public final class WorkerDomain {
}

}
