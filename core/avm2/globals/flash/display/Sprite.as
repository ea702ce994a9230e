package flash.display {

import __vindle__.stub_method;
import flash.geom.Rectangle;
import flash.media.SoundTransform;

[Native(instance="globals::flash::display::sprite::sprite_allocator")]
public class Sprite extends DisplayObjectContainer {
    // The Graphics object, made on the first read of graphics.
    private var _graphics:Graphics;

    public function Sprite() {
        super();
        this.constructChildren();
    }

    [Native]
    private native function constructChildren():void;

    [Native]
    public native function get graphics():Graphics;
    [Native]
    public native function get dropTarget():DisplayObject;
    [Native]
    public native function get soundTransform():SoundTransform;
    [Native]
    public native function set soundTransform(value:SoundTransform):void;
    [Native]
    public native function get buttonMode():Boolean;
    [Native]
    public native function set buttonMode(value:Boolean):void;
    [Native]
    public native function get useHandCursor():Boolean;
    [Native]
    public native function set useHandCursor(value:Boolean):void;
    [Native]
    public native function get hitArea():Sprite;
    [Native]
    public native function set hitArea(value:Sprite):void;

    [Native]
    public native function startDrag(lockCenter:Boolean = false, bounds:Rectangle = null):void;

    [Native]
    public native function stopDrag():void;

    public function startTouchDrag(touchPointID:int, lockCenter:Boolean = false, bounds:Rectangle = null):void {
        stub_method("flash.display.Sprite", "startTouchDrag");
    }

    public function stopTouchDrag(touchPointID:int):void {
        stub_method("flash.display.Sprite", "stopTouchDrag");
    }
}
}
