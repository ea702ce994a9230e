// Volume and channel mixing of a sound, 1.0 being 100 %.
package flash.media {

[Native(instance="sound_transform_allocator")]
public final class SoundTransform {
    public function SoundTransform(vol:Number = 1, panning:Number = 0) {
        this.volume = vol;
        this.pan = panning;
    }

    [Native]
    public native function get leftToLeft():Number;
    [Native]
    public native function set leftToLeft(value:Number):void;
    [Native]
    public native function get leftToRight():Number;
    [Native]
    public native function set leftToRight(value:Number):void;
    [Native]
    public native function get rightToLeft():Number;
    [Native]
    public native function set rightToLeft(value:Number):void;
    [Native]
    public native function get rightToRight():Number;
    [Native]
    public native function set rightToRight(value:Number):void;
    [Native]
    public native function get volume():Number;
    [Native]
    public native function set volume(value:Number):void;
    [Native]
    public native function get pan():Number;
    [Native]
    public native function set pan(value:Number):void;
}

}
