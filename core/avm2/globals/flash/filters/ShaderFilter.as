package flash.filters {

import flash.display.Shader;

public class ShaderFilter extends BitmapFilter {
    [Slot(1)]
    private var _bottomExtension:int = 0;
    [Slot(2)]
    private var _leftExtension:int = 0;
    [Slot(3)]
    private var _rightExtension:int = 0;
    [Slot(4)]
    private var _topExtension:int = 0;
    [Slot(5)]
    private var _shader:*;

    public function ShaderFilter(shader:Shader = null) {
        super();
        this._shader = shader;
    }

    public function get bottomExtension():int {
        return this._bottomExtension;
    }

    public function set bottomExtension(value:int):void {
        this._bottomExtension = value;
    }

    public function get leftExtension():int {
        return this._leftExtension;
    }

    public function set leftExtension(value:int):void {
        this._leftExtension = value;
    }

    public function get rightExtension():int {
        return this._rightExtension;
    }

    public function set rightExtension(value:int):void {
        this._rightExtension = value;
    }

    public function get topExtension():int {
        return this._topExtension;
    }

    public function set topExtension(value:int):void {
        this._topExtension = value;
    }

    public function get shader():Shader {
        return this._shader;
    }

    public function set shader(value:Shader):void {
        this._shader = value;
    }
}
}
