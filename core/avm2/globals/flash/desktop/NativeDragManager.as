package flash.desktop {

[Native(instance="abstract_class_allocator")]
public class NativeDragManager {
    public function NativeDragManager() {
        super();
    }

    public static function get isSupported():Boolean {
        return false;
    }
}
}
