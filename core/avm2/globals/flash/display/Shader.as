package flash.display {

import __vindle__.stub_getter;
import __vindle__.stub_setter;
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

    public function get precisionHint():String {
        stub_getter("flash.display.Shader", "precisionHint");
        return this._precisionHint;
    }

    public function set precisionHint(value:String):void {
        stub_setter("flash.display.Shader", "precisionHint");
        this._precisionHint = value;
    }
}
}
