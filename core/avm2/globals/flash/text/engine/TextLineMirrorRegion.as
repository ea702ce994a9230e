package flash.text.engine {

[Native(instance="abstract_class_allocator")]
public final class TextLineMirrorRegion {
    public function TextLineMirrorRegion() {
        super();
    }
}
}
