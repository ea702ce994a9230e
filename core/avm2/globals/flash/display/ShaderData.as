package flash.display {

import flash.utils.ByteArray;

public final dynamic class ShaderData {
    public function ShaderData(byteCode:ByteArray) {
        super();
        this._setByteCode(byteCode);
    }

    private native function _setByteCode(byteCode:ByteArray):*;
}
}
