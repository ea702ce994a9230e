package flash.display {

import flash.utils.ByteArray;

// The kernel's handle lives in the object itself (shader.cpp).
[Native(instance="globals::flash::display::shader_data::shader_data_allocator")]
public final dynamic class ShaderData {
    public function ShaderData(byteCode:ByteArray) {
        super();
        this._setByteCode(byteCode);
    }

    [Native]
    private native function _setByteCode(byteCode:ByteArray):*;
}
}
