// Boolean values are primitives: calling or constructing the class converts.
package {

[Native(construct="globals::boolean::boolean_constructor", call="globals::boolean::call_handler")]
public final class Boolean {
    public static const length:int = 1;

    public function Boolean(value:* = undefined) {}

    AS3 function toString():String {
        return this ? "true" : "false";
    }

    AS3 function valueOf():Boolean {
        return this;
    }
}

}
