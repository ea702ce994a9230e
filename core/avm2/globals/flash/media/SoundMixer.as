// The player's sound as a whole: the global transform, the stream buffer
// time, stopAll and a snapshot of what is sounding.
package flash.media {

import flash.utils.ByteArray;

public final class SoundMixer {
    public function SoundMixer() {}

    [Native]
    public static native function get soundTransform():SoundTransform;
    [Native]
    public static native function set soundTransform(value:SoundTransform):void;
    [Native]
    public static native function get bufferTime():int;
    [Native]
    public static native function set bufferTime(value:int):void;
    [Native]
    public static native function stopAll():void;
    [Native]
    public static native function areSoundsInaccessible():Boolean;
    [Native]
    public static native function computeSpectrum(outputArray:ByteArray, FFTMode:Boolean = false, stretchFactor:int = 0):void;
}

}
