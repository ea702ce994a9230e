// A group of devices sharing protected content; not offered.
package flash.net.drm {

public class DRMDeviceGroup {
    public function DRMDeviceGroup() {
        super();
    }
}
}
