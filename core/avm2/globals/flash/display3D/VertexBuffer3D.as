package flash.display3D {

[Native(instance="abstract_class_allocator")]
public final class VertexBuffer3D {
    public function VertexBuffer3D() {
        super();
    }
}
}
