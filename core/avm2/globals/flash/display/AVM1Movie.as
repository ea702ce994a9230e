package flash.display {

[Native(instance="abstract_class_allocator")]
public class AVM1Movie extends DisplayObject {
    public function AVM1Movie() {
        super();
    }
}
}
