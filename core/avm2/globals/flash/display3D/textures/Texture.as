package flash.display3D.textures {

import flash.display.BitmapData;
import flash.events.Event;
import flash.utils.ByteArray;
import flash.utils.setTimeout;

[Native(instance="abstract_class_allocator")]
public final class Texture extends TextureBase {
    public function Texture() {
        super();
    }

    [Native] public native function uploadFromBitmapData(source:BitmapData, miplevel:uint = 0):void;
    [Native] public native function uploadFromByteArray(data:ByteArray, byteArrayOffset:uint, miplevel:uint = 0):void;

    // An asynchronous upload works on a copy of the bytes and announces itself
    // with "textureReady" once the deferred upload succeeded.
    public function uploadCompressedTextureFromByteArray(data:ByteArray, byteArrayOffset:uint,
                                                         async:Boolean = false):void {
        if (!async) {
            this.uploadCompressedTextureFromByteArrayInternal(data, byteArrayOffset);
            return;
        }
        data.position = 0;
        var copy:ByteArray = new ByteArray();
        data.readBytes(copy);
        var self:Texture = this;
        setTimeout(function():void {
            self.uploadCompressedTextureFromByteArrayInternal(copy, byteArrayOffset);
            self.dispatchEvent(new Event("textureReady"));
        }, 0);
    }

    [Native] private native function uploadCompressedTextureFromByteArrayInternal(data:ByteArray,
                                                                                  byteArrayOffset:uint):void;
}
}
