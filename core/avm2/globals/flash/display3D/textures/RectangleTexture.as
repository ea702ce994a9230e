package flash.display3D.textures {

import flash.display.BitmapData;
import flash.utils.ByteArray;

[Native(instance="abstract_class_allocator")]
public final class RectangleTexture extends TextureBase {
    public function RectangleTexture() {
        super();
    }

    [Native] public native function uploadFromBitmapData(source:BitmapData):void;
    [Native] public native function uploadFromByteArray(data:ByteArray, byteArrayOffset:uint):void;
}
}
