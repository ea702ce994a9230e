package {

// Namespace objects are made by the custom constructor; calling the class
// constructs it.
[Native(construct="globals::namespace_::namespace_constructor", call="construct_call_handler")]
public final class Namespace {
    public static const length:int = 2;

    {
        var proto:* = this.prototype;
        proto.toString = function():String {
            var self:Namespace = this;
            return self.uri;
        };
        proto.valueOf = function():* {
            var self:Namespace = this;
            return self.uri;
        };
        Object._setPropertyIsEnumerable(proto, "toString", false);
        Object._setPropertyIsEnumerable(proto, "valueOf", false);
    }

    public function Namespace(prefix:* = undefined, uri:* = undefined) {}

    [Native]
    public native function get prefix():*;

    [Native]
    public native function get uri():String;

    AS3 function toString():String {
        return this.uri;
    }

    AS3 function valueOf():String {
        return this.uri;
    }
}

}
