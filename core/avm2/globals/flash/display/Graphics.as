package flash.display {

import flash.geom.Matrix;
import __vindle__.stub_method;

[Native(instance="abstract_class_allocator")]
public final class Graphics {
    public function Graphics() {
        super();
    }

    [Native]
    public native function beginFill(color:uint, alpha:Number = 1.0):void;

    [Native]
    public native function beginGradientFill(type:String, colors:Array, alphas:Array, ratios:Array,
                                             matrix:Matrix = null, spreadMethod:String = "pad",
                                             interpolationMethod:String = "rgb", focalPointRatio:Number = 0):void;

    [Native]
    public native function beginBitmapFill(bitmap:BitmapData, matrix:Matrix = null, repeat:Boolean = true,
                                           smooth:Boolean = false):void;

    public function beginShaderFill(shader:Shader, matrix:Matrix = null):void {
        stub_method("flash.display.Graphics", "beginShaderFill");
    }

    [Native]
    public native function endFill():void;

    [Native]
    public native function lineStyle(thickness:Number = NaN, color:uint = 0, alpha:Number = 1.0,
                                     pixelHinting:Boolean = false, scaleMode:String = "normal", caps:String = null,
                                     joints:String = null, miterLimit:Number = 3):void;

    [Native]
    public native function lineGradientStyle(type:String, colors:Array, alphas:Array, ratios:Array,
                                             matrix:Matrix = null, spreadMethod:String = "pad",
                                             interpolationMethod:String = "rgb", focalPointRatio:Number = 0):void;

    [Native]
    public native function lineBitmapStyle(bitmap:BitmapData, matrix:Matrix = null, repeat:Boolean = true,
                                           smooth:Boolean = false):void;

    public function lineShaderStyle(shader:Shader, matrix:Matrix = null):void {
        stub_method("flash.display.Graphics", "lineShaderStyle");
    }

    [Native]
    public native function moveTo(x:Number, y:Number):void;

    [Native]
    public native function lineTo(x:Number, y:Number):void;

    [Native]
    public native function curveTo(controlX:Number, controlY:Number, anchorX:Number, anchorY:Number):void;

    [Native]
    public native function cubicCurveTo(controlX1:Number, controlY1:Number, controlX2:Number, controlY2:Number,
                                        anchorX:Number, anchorY:Number):void;

    [Native]
    public native function clear():void;

    [Native]
    public native function copyFrom(sourceGraphics:Graphics):void;

    [Native]
    public native function drawCircle(x:Number, y:Number, radius:Number):void;

    [Native]
    public native function drawEllipse(x:Number, y:Number, width:Number, height:Number):void;

    [Native]
    public native function drawRect(x:Number, y:Number, width:Number, height:Number):void;

    [Native]
    public native function drawRoundRect(x:Number, y:Number, width:Number, height:Number, ellipseWidth:Number,
                                         ellipseHeight:Number = NaN):void;

    [Native]
    public native function drawRoundRectComplex(x:Number, y:Number, width:Number, height:Number,
                                                topLeftRadius:Number, topRightRadius:Number,
                                                bottomLeftRadius:Number, bottomRightRadius:Number):void;

    [Native]
    public native function drawPath(commands:Vector.<int>, data:Vector.<Number>, winding:String = "evenOdd"):void;

    [Native]
    public native function drawTriangles(vertices:Vector.<Number>, indices:Vector.<int> = null,
                                         uvtData:Vector.<Number> = null, culling:String = "none"):void;

    [Native]
    public native function drawGraphicsData(graphicsData:Vector.<IGraphicsData>):void;

    [Native]
    public native function readGraphicsData(recurse:Boolean = true):Vector.<IGraphicsData>;
}
}
