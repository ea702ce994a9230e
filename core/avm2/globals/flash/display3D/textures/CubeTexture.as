package flash.display3D.textures {

import flash.display.BitmapData;
import flash.utils.ByteArray;

[Native(instance="abstract_class_allocator")]
public final class CubeTexture extends TextureBase {
    public function CubeTexture() {
        super();
    }

    [Native] public native function uploadFromBitmapData(source:BitmapData, side:uint, miplevel:uint = 0):void;
    [Native] public native function uploadFromByteArray(data:ByteArray, byteArrayOffset:uint, side:uint,
                                                        miplevel:uint = 0):*;
    [Native] public native function uploadCompressedTextureFromByteArray(data:ByteArray, byteArrayOffset:uint,
                                                                         async:Boolean = false):void;
}
}
