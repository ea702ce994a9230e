package flash.display {

import flash.filters.BitmapFilter;
import flash.geom.ColorTransform;
import flash.geom.Matrix;
import flash.geom.Point;
import flash.geom.Rectangle;
import flash.utils.ByteArray;

[Native(instance="globals::flash::display::bitmap_data::bitmap_data_allocator")]
public class BitmapData implements IBitmapDrawable {
    public function BitmapData(width:int, height:int, transparent:Boolean = true, fillColor:uint = 0xFFFFFFFF) {
        super();
        this.init(width, height, transparent, fillColor);
    }

    [Native]
    private native function init(width:int, height:int, transparent:Boolean, fillColor:uint):void;

    [Native]
    public native function get width():int;
    [Native]
    public native function get height():int;
    [Native]
    public native function get transparent():Boolean;
    [Native]
    public native function get rect():Rectangle;

    [Native]
    public native function clone():BitmapData;

    [Native]
    public native function dispose():void;

    [Native]
    public native function getPixel(x:int, y:int):uint;

    [Native]
    public native function getPixel32(x:int, y:int):uint;

    [Native]
    public native function setPixel(x:int, y:int, color:uint):void;

    [Native]
    public native function setPixel32(x:int, y:int, color:uint):void;

    [Native]
    public native function getPixels(rect:Rectangle):ByteArray;

    [Native]
    public native function copyPixelsToByteArray(rect:Rectangle, data:ByteArray):void;

    [Native]
    public native function setPixels(rect:Rectangle, inputByteArray:ByteArray):void;

    [Native]
    public native function getVector(rect:Rectangle):Vector.<uint>;

    [Native]
    public native function setVector(rect:Rectangle, inputVector:Vector.<uint>):void;

    [Native]
    public native function fillRect(rect:Rectangle, color:uint):void;

    [Native]
    public native function floodFill(x:int, y:int, color:uint):void;

    [Native]
    public native function scroll(x:int, y:int):void;

    [Native]
    public native function copyPixels(sourceBitmapData:BitmapData, sourceRect:Rectangle, destPoint:Point,
                                      alphaBitmapData:BitmapData = null, alphaPoint:Point = null,
                                      mergeAlpha:Boolean = false):void;

    [Native]
    public native function copyChannel(sourceBitmapData:BitmapData, sourceRect:Rectangle, destPoint:Point,
                                       sourceChannel:uint, destChannel:uint):void;

    [Native]
    public native function merge(sourceBitmapData:BitmapData, sourceRect:Rectangle, destPoint:Point,
                                 redMultiplier:uint, greenMultiplier:uint, blueMultiplier:uint,
                                 alphaMultiplier:uint):void;

    [Native]
    public native function colorTransform(rect:Rectangle, colorTransform:ColorTransform):void;

    [Native]
    public native function draw(source:IBitmapDrawable, matrix:Matrix = null, colorTransform:ColorTransform = null,
                                blendMode:String = null, clipRect:Rectangle = null, smoothing:Boolean = false):void;

    [Native]
    public native function drawWithQuality(source:IBitmapDrawable, matrix:Matrix = null,
                                           colorTransform:ColorTransform = null, blendMode:String = null,
                                           clipRect:Rectangle = null, smoothing:Boolean = false,
                                           quality:String = null):void;

    [Native]
    public native function threshold(sourceBitmapData:BitmapData, sourceRect:Rectangle, destPoint:Point,
                                     operation:String, threshold:uint, color:uint = 0, mask:uint = 0xFFFFFFFF,
                                     copySource:Boolean = false):uint;

    [Native]
    public native function paletteMap(sourceBitmapData:BitmapData, sourceRect:Rectangle, destPoint:Point,
                                      redArray:Array = null, greenArray:Array = null, blueArray:Array = null,
                                      alphaArray:Array = null):void;

    [Native]
    public native function pixelDissolve(sourceBitmapData:BitmapData, sourceRect:Rectangle, destPoint:Point,
                                         randomSeed:int = 0, numPixels:int = 0, fillColor:uint = 0):int;

    [Native]
    public native function compare(otherBitmapData:BitmapData):Object;

    [Native]
    public native function hitTest(firstPoint:Point, firstAlphaThreshold:uint, secondObject:Object,
                                   secondBitmapDataPoint:Point = null, secondAlphaThreshold:uint = 1):Boolean;

    [Native]
    public native function getColorBoundsRect(mask:uint, color:uint, findColor:Boolean = true):Rectangle;

    [Native]
    public native function noise(randomSeed:int, low:uint = 0, high:uint = 255, channelOptions:uint = 7,
                                 grayScale:Boolean = false):void;

    [Native]
    public native function perlinNoise(baseX:Number, baseY:Number, numOctaves:uint, randomSeed:int,
                                       stitch:Boolean, fractalNoise:Boolean, channelOptions:uint = 7,
                                       grayScale:Boolean = false, offsets:Array = null):void;

    [Native]
    public native function applyFilter(sourceBitmapData:BitmapData, sourceRect:Rectangle, destPoint:Point,
                                       filter:BitmapFilter):void;

    [Native]
    public native function generateFilterRect(sourceRect:Rectangle, filter:BitmapFilter):Rectangle;

    [Native]
    public native function lock():void;

    [Native]
    public native function unlock(changeRect:Rectangle = null):void;

    // The counts of each channel's values over the rectangle's pixels, as four
    // vectors of 256 numbers: red, green, blue, alpha.
    public function histogram(hRect:Rectangle = null):Vector.<Vector.<Number>> {
        if (hRect == null) {
            hRect = this.rect;
        }
        var bytes:ByteArray = this.getPixels(hRect);
        var alpha:Vector.<Number> = new Vector.<Number>(256);
        var red:Vector.<Number> = new Vector.<Number>(256);
        var green:Vector.<Number> = new Vector.<Number>(256);
        var blue:Vector.<Number> = new Vector.<Number>(256);
        var end:uint = bytes.length;
        for (var i:uint = 0; i + 3 < end; i += 4) {
            alpha[bytes[i]] += 1;
            red[bytes[i + 1]] += 1;
            green[bytes[i + 2]] += 1;
            blue[bytes[i + 3]] += 1;
        }
        var result:Vector.<Vector.<Number>> = new Vector.<Vector.<Number>>();
        result.push(red);
        result.push(green);
        result.push(blue);
        result.push(alpha);
        return result;
    }

    // Encoding is not built: the stub is recorded and the result is null.
    public native function encode(rect:Rectangle, compressor:Object, byteArray:ByteArray = null):ByteArray;
}
}
