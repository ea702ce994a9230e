package flash.display3D.textures {

[Native(instance="abstract_class_allocator")]
public final class CubeTexture extends TextureBase {
    public function CubeTexture() {
        super();
    }
}
}
