package flash.text.engine {

import flash.display.DisplayObjectContainer;

[Native(instance="abstract_class_allocator")]
public final class TextLine extends DisplayObjectContainer {
    public static const MAX_LINE_WIDTH:int = 1000000;

    public var userData:*;

    public function TextLine() {
        super();
    }
}
}
