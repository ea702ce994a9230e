// The one security domain movies can see. Scripts cannot make security
// domains: the allocator refuses.
package flash.system {

[Native(instance="globals::flash::system::security_domain::security_domain_allocator")]
public final class SecurityDomain {
    private static var dummyDomain:SecurityDomain = null;

    public static function get currentDomain():SecurityDomain {
        if (dummyDomain == null) {
            dummyDomain = instantiateInternal();
        }
        return dummyDomain;
    }

    [Native]
    private static native function instantiateInternal():SecurityDomain;
}

}
