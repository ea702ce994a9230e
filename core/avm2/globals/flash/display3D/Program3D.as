package flash.display3D {

[Native(instance="abstract_class_allocator")]
public final class Program3D {
    public function Program3D() {
        super();
    }
}
}
