package {

[Native(construct="globals::q_name::q_name_constructor", call="globals::q_name::call_handler")]
public final class QName {
    public static const length:int = 2;

    {
        var proto:* = this.prototype;
        proto.toString = function():String {
            var self:QName = this;
            return self.AS3::toString();
        };
        Object._setPropertyIsEnumerable(proto, "toString", false);
    }

    public function QName(uri:* = undefined, localName:* = undefined) {}

    [Native]
    public native function get localName():*;

    [Native]
    public native function get uri():*;

    [Native("globals::q_name::to_string")]
    AS3 native function toString():*;

    AS3 function valueOf():QName {
        return this;
    }
}

}
