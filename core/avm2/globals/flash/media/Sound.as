// A sound: an embedded one bound to a subclass, an MP3 file loaded from a
// URL, or MP3 bytes handed over in a ByteArray.
package flash.media {

import flash.events.EventDispatcher;
import flash.net.URLRequest;
import flash.utils.ByteArray;

[Native(instance="sound_allocator")]
public class Sound extends EventDispatcher {
    public function Sound(stream:URLRequest = null, context:SoundLoaderContext = null) {
        super();
        this.init();
        if (stream != null) {
            this.load(stream, context);
        }
    }

    [Native]
    private native function init():void;

    [Native]
    public native function get bytesLoaded():uint;
    [Native]
    public native function get bytesTotal():int;
    [Native]
    public native function get isBuffering():Boolean;
    [Native]
    public native function get isURLInaccessible():Boolean;
    [Native]
    public native function get url():String;
    [Native]
    public native function get length():Number;
    [Native]
    public native function get id3():ID3Info;

    [Native]
    public native function play(startTime:Number = 0, loops:int = 0, sndTransform:SoundTransform = null):SoundChannel;
    [Native]
    public native function load(stream:URLRequest, context:SoundLoaderContext = null):void;
    [Native]
    public native function loadCompressedDataFromByteArray(bytes:ByteArray, bytesLength:uint):void;
    [Native]
    public native function loadPCMFromByteArray(bytes:ByteArray, samples:uint, format:String = "float", stereo:Boolean = true, sampleRate:Number = 44100):void;
    [Native]
    public native function extract(target:ByteArray, length:Number, startPosition:Number = -1):*;
    [Native]
    public native function close():void;
}

}
