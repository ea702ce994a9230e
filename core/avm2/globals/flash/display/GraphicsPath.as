package flash.display {

public final class GraphicsPath implements IGraphicsPath, IGraphicsData {
    [Slot(1)]
    public var commands:Vector.<int>;
    [Slot(2)]
    public var data:Vector.<Number>;
    [Slot(3)]
    private var _winding:String;

    public function GraphicsPath(commands:Vector.<int> = null, data:Vector.<Number> = null,
                                 winding:String = "evenOdd") {
        super();
        this.commands = commands;
        this.data = data;
        this.winding = winding;
    }

    public function get winding():String {
        return this._winding;
    }

    public function set winding(value:String):void {
        if (value != GraphicsPathWinding.EVEN_ODD && value != GraphicsPathWinding.NON_ZERO) {
            Error.throwError(ArgumentError, 2008, "winding");
        }
        this._winding = value;
    }

    private function ensureVectors():void {
        if (this.commands == null) {
            this.commands = new Vector.<int>();
        }
        if (this.data == null) {
            this.data = new Vector.<Number>();
        }
    }

    public function moveTo(x:Number, y:Number):void {
        this.ensureVectors();
        this.commands.push(1);
        this.data.push(x);
        this.data.push(y);
    }

    public function lineTo(x:Number, y:Number):void {
        this.ensureVectors();
        this.commands.push(2);
        this.data.push(x);
        this.data.push(y);
    }

    public function curveTo(controlX:Number, controlY:Number, anchorX:Number, anchorY:Number):void {
        this.ensureVectors();
        this.commands.push(3);
        this.data.push(controlX);
        this.data.push(controlY);
        this.data.push(anchorX);
        this.data.push(anchorY);
    }

    public function cubicCurveTo(controlX1:Number, controlY1:Number, controlX2:Number, controlY2:Number,
                                 anchorX:Number, anchorY:Number):void {
        this.ensureVectors();
        this.commands.push(6);
        this.data.push(controlX1);
        this.data.push(controlY1);
        this.data.push(controlX2);
        this.data.push(controlY2);
        this.data.push(anchorX);
        this.data.push(anchorY);
    }

    public function wideMoveTo(x:Number, y:Number):void {
        this.ensureVectors();
        this.commands.push(4);
        this.data.push(0);
        this.data.push(0);
        this.data.push(x);
        this.data.push(y);
    }

    public function wideLineTo(x:Number, y:Number):void {
        this.ensureVectors();
        this.commands.push(5);
        this.data.push(0);
        this.data.push(0);
        this.data.push(x);
        this.data.push(y);
    }
}
}
