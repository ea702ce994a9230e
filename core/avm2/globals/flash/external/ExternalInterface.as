// Calls between a movie and the script environment of its host, through the
// player's ExternalInterface provider.
package flash.external {

[Native(instance="abstract_class_allocator")]
public final class ExternalInterface {
    // Kept for movies that set it; errors of host calls are never turned into
    // script exceptions here.
    public static var marshallExceptions:Boolean = false;

    [Native]
    public static native function get available():Boolean;

    [Native]
    public static native function get objectID():String;

    [Native]
    public static native function addCallback(functionName:String, closure:Function):void;

    [Native]
    public static native function call(functionName:String, ...args):*;
}

}
