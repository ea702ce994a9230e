// uint values are primitives: calling or constructing the class converts.
package {

[Native(construct="globals::uint::uint_constructor", call="globals::uint::call_handler")]
public final class uint {
    public static const length:int = 1;

    public static const MIN_VALUE:uint = 0;
    public static const MAX_VALUE:uint = 4294967295;

    public function uint(value:* = 0) {}
}

}
