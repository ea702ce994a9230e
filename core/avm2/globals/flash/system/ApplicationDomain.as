package flash.system {

[Native(instance="application_domain_allocator")]
public final class ApplicationDomain {
    public static const MIN_DOMAIN_MEMORY_LENGTH:uint = 1024;
}

}
