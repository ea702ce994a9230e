package flash.display {

import flash.utils.ByteArray;

public class Shader {
    [Slot(1)]
    private var _data:ShaderData;
    [Slot(2)]
    private var _precisionHint:String;

    public function Shader(byteCode:ByteArray = null) {
        super();
        this._precisionHint = ShaderPrecision.FULL;
        if (byteCode) {
            this.byteCode = byteCode;
        }
    }

    public function set byteCode(value:ByteArray):void {
        this._data = new ShaderData(value);
    }

    public function get data():ShaderData {
        return this._data;
    }

    public function set data(value:ShaderData):void {
        this._data = value;
    }

    public native function get precisionHint():String;

    public native function set precisionHint(value:String):void;
}
}
