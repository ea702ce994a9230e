package flash.display {

public final class GraphicsStroke implements IGraphicsStroke, IGraphicsData {
    [Slot(1)]
    private var _caps:String;
    [Slot(2)]
    public var fill:IGraphicsFill;
    [Slot(3)]
    private var _joints:String;
    [Slot(4)]
    public var miterLimit:Number;
    [Slot(5)]
    public var pixelHinting:Boolean;
    [Slot(6)]
    private var _scaleMode:String;
    [Slot(7)]
    public var thickness:Number;

    public function GraphicsStroke(thickness:Number = NaN, pixelHinting:Boolean = false, scaleMode:String = "normal",
                                   caps:String = "none", joints:String = "round", miterLimit:Number = 3.0,
                                   fill:IGraphicsFill = null) {
        super();
        this.thickness = thickness;
        this.pixelHinting = pixelHinting;
        this.scaleMode = scaleMode;
        this.caps = caps;
        this.joints = joints;
        this.miterLimit = miterLimit;
        this.fill = fill;
    }

    public function get caps():String {
        return this._caps;
    }

    public function set caps(value:String):void {
        if (value != "none" && value != "square" && value != "round") {
            throw new ArgumentError("Error #2008: Parameter caps must be one of the accepted values.", 2008);
        }
        this._caps = value;
    }

    public function get joints():String {
        return this._joints;
    }

    public function set joints(value:String):void {
        if (value != "miter" && value != "bevel" && value != "round") {
            throw new ArgumentError("Error #2008: Parameter joints must be one of the accepted values.", 2008);
        }
        this._joints = value;
    }

    public function get scaleMode():String {
        return this._scaleMode;
    }

    public function set scaleMode(value:String):void {
        if (value != "none" && value != "horizontal" && value != "vertical" && value != "normal") {
            throw new ArgumentError("Error #2008: Parameter scaleMode must be one of the accepted values.", 2008);
        }
        this._scaleMode = value;
    }
}
}
