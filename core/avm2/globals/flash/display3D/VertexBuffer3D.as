package flash.display3D {

import __vindle__.stub_method;
import flash.utils.ByteArray;

// A vertex buffer of a renderer context, made by Context3D.createVertexBuffer.
[Native(instance="abstract_class_allocator")]
public final class VertexBuffer3D {
    public function VertexBuffer3D() {
        super();
    }

    [Native] public native function uploadFromVector(data:Vector.<Number>, startVertex:int, numVertices:int):void;
    [Native] public native function uploadFromByteArray(data:ByteArray, byteArrayOffset:int, startVertex:int,
                                                        numVertices:int):void;

    public function dispose():void {
        stub_method("flash.display3D.VertexBuffer3D", "dispose");
    }
}
}
