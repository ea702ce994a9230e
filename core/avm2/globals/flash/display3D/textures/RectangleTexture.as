package flash.display3D.textures {

[Native(instance="abstract_class_allocator")]
public final class RectangleTexture extends TextureBase {
    public function RectangleTexture() {
        super();
    }
}
}
