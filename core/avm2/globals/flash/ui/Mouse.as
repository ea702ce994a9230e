package flash.ui {

[Native(instance="abstract_class_allocator")]
public final class Mouse {
    // The registered cursor name in use (null: none), and the registered names
    // (a name's property is true while it is registered). The natives read
    // both by slot.
    private static var _customCursor:String = null;
    private static var _registeredCursors:Object = null;

    public function Mouse() {
        super();
    }

    [Native]
    public static native function hide():void;

    [Native]
    public static native function show():void;

    [Native]
    public static native function get cursor():String;

    [Native]
    public static native function set cursor(value:String):void;

    [Native]
    public static native function get supportsCursor():Boolean;

    [Native]
    public static native function get supportsNativeCursor():Boolean;

    [Native]
    public static native function registerCursor(name:String, cursor:MouseCursorData):void;

    [Native]
    public static native function unregisterCursor(name:String):void;
}
}
