// int values are primitives: calling or constructing the class converts.
package {

[Native(construct="globals::int_::int_constructor", call="globals::int_::call_handler")]
public final class int {
    public static const length:int = 1;

    public static const MIN_VALUE:int = -2147483648;
    public static const MAX_VALUE:int = 2147483647;

    public function int(value:* = 0) {}
}

}
