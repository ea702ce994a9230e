package flash.display {

import flash.geom.Matrix;

public final class GraphicsGradientFill implements IGraphicsFill, IGraphicsData {
    [Slot(1)]
    public var alphas:Array;
    [Slot(2)]
    public var colors:Array;
    [Slot(3)]
    public var focalPointRatio:Number;
    [Slot(4)]
    public var matrix:Matrix;
    [Slot(5)]
    public var ratios:Array;
    [Slot(6)]
    private var _interpolationMethod:String;
    [Slot(7)]
    private var _spreadMethod:String;
    [Slot(8)]
    private var _type:String;

    public function GraphicsGradientFill(type:String = "linear", colors:Array = null, alphas:Array = null,
                                         ratios:Array = null, matrix:* = null, spreadMethod:* = "pad",
                                         interpolationMethod:String = "rgb", focalPointRatio:Number = 0.0) {
        super();
        this._type = type;
        this.colors = colors;
        this.alphas = alphas;
        this.ratios = ratios;
        this.matrix = matrix;
        this._spreadMethod = spreadMethod;
        this._interpolationMethod = interpolationMethod;
        this.focalPointRatio = focalPointRatio;
    }

    public function get type():String {
        return this._type;
    }

    public function set type(value:String):void {
        this._type = value;
    }

    public function get spreadMethod():String {
        return this._spreadMethod;
    }

    public function set spreadMethod(value:String):void {
        this._spreadMethod = value;
    }

    public function get interpolationMethod():String {
        return this._interpolationMethod;
    }

    public function set interpolationMethod(value:String):void {
        this._interpolationMethod = value;
    }
}
}
