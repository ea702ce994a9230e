package {

[Native(instance="date_allocator")]
public final dynamic class Date {
}

}
