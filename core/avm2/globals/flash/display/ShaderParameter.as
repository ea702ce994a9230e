package flash.display {

public final dynamic class ShaderParameter {
    [Slot(1)]
    private var _index:int;
    [Slot(2)]
    private var _type:String;
    [Slot(3)]
    private var _value:Array;

    public function ShaderParameter() {
        super();
    }

    public function get index():int {
        return this._index;
    }

    public function get type():String {
        return this._type;
    }

    public function get value():Array {
        return this._value;
    }

    public function set value(value:Array):void {
        this._value = value;
    }
}
}
