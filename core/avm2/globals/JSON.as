package {

[Native(instance="abstract_class_allocator")]
public final class JSON {
    public static function parse(text:String, reviver:Function = null):Object {
        if (text === null) {
            Error.throwError(SyntaxError, 1132);
        }
        return parseCore(text, reviver);
    }

    [Native] private static native function parseCore(text:String, reviver:Function):Object;

    [Native] public static native function stringify(value:*, replacer:* = null, space:* = null):String;
}

}
