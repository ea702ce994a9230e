// The AMF versions of serialized objects.
package flash.net {

import __vindle__.stub_getter;
import __vindle__.stub_setter;

[Native(instance="abstract_class_allocator")]
public final class ObjectEncoding {
    public static const AMF0:uint = 0;
    public static const AMF3:uint = 3;
    public static const DEFAULT:uint = 3;

    public static function get dynamicPropertyWriter():* {
        stub_getter("flash.net.ObjectEncoding", "dynamicPropertyWriter");
        return undefined;
    }

    public static function set dynamicPropertyWriter(value:*):void {
        stub_setter("flash.net.ObjectEncoding", "dynamicPropertyWriter");
    }
}

}
