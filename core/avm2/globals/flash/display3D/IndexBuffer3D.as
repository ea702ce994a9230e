package flash.display3D {

[Native(instance="abstract_class_allocator")]
public final class IndexBuffer3D {
    public function IndexBuffer3D() {
        super();
    }
}
}
