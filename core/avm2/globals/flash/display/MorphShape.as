package flash.display {

[Native(instance="abstract_class_allocator")]
public final class MorphShape extends DisplayObject {
    public function MorphShape() {
        super();
    }
}
}
