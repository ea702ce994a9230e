package flash.geom {

[Native(instance="abstract_class_allocator")]
public class Utils3D {
    public function Utils3D() {
        super();
    }
}
}
