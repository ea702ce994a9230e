// One play of a sound: its position, peaks and transform, and stop().
package flash.media {

import flash.events.EventDispatcher;

[Native(instance="sound_channel_allocator")]
public final class SoundChannel extends EventDispatcher {
    public function SoundChannel() {
        super();
    }

    [Native]
    public native function get leftPeak():Number;
    [Native]
    public native function get rightPeak():Number;
    [Native]
    public native function get position():Number;
    [Native]
    public native function get soundTransform():SoundTransform;
    [Native]
    public native function set soundTransform(value:SoundTransform):void;
    [Native]
    public native function stop():void;
}

}
