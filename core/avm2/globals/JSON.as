package {

[Native(instance="abstract_class_allocator")]
public final class JSON {
}

}
