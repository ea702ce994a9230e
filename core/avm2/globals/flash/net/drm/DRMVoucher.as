// A voucher of protected content; the player plays no protected content, so
// none is ever handed out.
package flash.net.drm {

[Native(instance="abstract_class_allocator")]
public class DRMVoucher {
}
}
