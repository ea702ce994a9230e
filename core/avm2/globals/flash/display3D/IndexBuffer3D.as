package flash.display3D {

import __vindle__.stub_method;
import flash.utils.ByteArray;

// An index buffer of a renderer context, made by Context3D.createIndexBuffer.
[Native(instance="abstract_class_allocator")]
public final class IndexBuffer3D {
    public function IndexBuffer3D() {
        super();
    }

    [Native] public native function uploadFromVector(data:Vector.<uint>, startOffset:int, count:int):void;
    [Native] public native function uploadFromByteArray(data:ByteArray, byteArrayOffset:int, startOffset:int,
                                                        count:int):void;

    public function dispose():void {
        stub_method("flash.display3D.IndexBuffer3D", "dispose");
    }
}
}
