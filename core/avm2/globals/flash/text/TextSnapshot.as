package flash.text {

[Native(instance="abstract_class_allocator")]
public class TextSnapshot {
    public function TextSnapshot() {
        super();
    }

    public native function get charCount():int;
}
}
