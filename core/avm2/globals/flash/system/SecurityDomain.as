// Scripts cannot make security domains: the allocator refuses.
package flash.system {

[Native(instance="globals::flash::system::security_domain::security_domain_allocator")]
public final class SecurityDomain {
}

}
