package flash.display {

import flash.geom.ColorTransform;
import flash.geom.Matrix;
import flash.geom.Point;
import flash.geom.Rectangle;

[Native(instance="globals::flash::display::bitmap_data::bitmap_data_allocator")]
public class BitmapData implements IBitmapDrawable {
    public function BitmapData(width:int, height:int, transparent:Boolean = true, fillColor:uint = 0xFFFFFFFF) {
        super();
        this.init(width, height, transparent, fillColor);
    }

    private native function init(width:int, height:int, transparent:Boolean, fillColor:uint):void;

    public native function get width():int;
    public native function get height():int;
    public native function get transparent():Boolean;
    public native function get rect():Rectangle;

    public native function clone():BitmapData;

    public native function dispose():void;

    public native function getPixel(x:int, y:int):uint;

    public native function getPixel32(x:int, y:int):uint;

    public native function setPixel(x:int, y:int, color:uint):void;

    public native function setPixel32(x:int, y:int, color:uint):void;

    public native function fillRect(rect:Rectangle, color:uint):void;

    public native function copyPixels(sourceBitmapData:BitmapData, sourceRect:Rectangle, destPoint:Point,
                                      alphaBitmapData:BitmapData = null, alphaPoint:Point = null,
                                      mergeAlpha:Boolean = false):void;

    public native function draw(source:IBitmapDrawable, matrix:Matrix = null, colorTransform:ColorTransform = null,
                                blendMode:String = null, clipRect:Rectangle = null, smoothing:Boolean = false):void;

    public native function lock():void;

    public native function unlock(changeRect:Rectangle = null):void;
}
}
