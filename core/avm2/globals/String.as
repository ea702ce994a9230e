// String values are primitives: calling or constructing the class converts.
package {

[Native(construct="globals::string::string_constructor", call="globals::string::call_handler")]
public final class String {
    public static const length:int = 1;

    public function String(value:* = "") {}

    AS3 native function replace(pattern:* = undefined, repl:* = undefined):String;
}

}
