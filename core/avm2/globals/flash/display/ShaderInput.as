package flash.display {

public final dynamic class ShaderInput {
    [Slot(1)]
    private var _channels:int;
    [Slot(2)]
    private var _height:int;
    [Slot(3)]
    private var _index:int;
    [Slot(4)]
    private var _input:Object;
    [Slot(5)]
    private var _width:int;

    public function ShaderInput() {
        super();
    }

    public function get channels():int {
        return this._channels;
    }

    public function get height():int {
        return this._height;
    }

    public function set height(value:int):void {
        this._height = value;
    }

    public function get index():int {
        return this._index;
    }

    public function get input():Object {
        return this._input;
    }

    public function set input(value:Object):void {
        this._input = value;
    }

    public function get width():int {
        return this._width;
    }

    public function set width(value:int):void {
        this._width = value;
    }
}
}
