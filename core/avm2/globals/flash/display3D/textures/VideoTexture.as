package flash.display3D.textures {

[Native(instance="abstract_class_allocator")]
public final class VideoTexture extends TextureBase {
    public function VideoTexture() {
        super();
    }
}
}
