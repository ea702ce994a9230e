package flash.display3D {

import __vindle__.stub_method;
import flash.utils.ByteArray;

// A vertex and fragment program pair in AGAL, compiled by the renderer context.
[Native(instance="abstract_class_allocator")]
public final class Program3D {
    public function Program3D() {
        super();
    }

    [Native] public native function upload(vertexProgram:ByteArray, fragmentProgram:ByteArray):void;

    public function dispose():void {
        stub_method("flash.display3D.Program3D", "dispose");
    }
}
}
