package flash.display3D.textures {

[Native(instance="abstract_class_allocator")]
public final class Texture extends TextureBase {
    public function Texture() {
        super();
    }
}
}
