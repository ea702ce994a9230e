package flash.ui {

[Native(instance="abstract_class_allocator")]
public final class Multitouch {
    public function Multitouch() {
        super();
    }

    [Native]
    public static native function get inputMode():String;

    [Native]
    public static native function set inputMode(value:String):void;

    [Native]
    public static native function get mapTouchToMouse():Boolean;

    [Native]
    public static native function set mapTouchToMouse(value:Boolean):void;

    [Native]
    public static native function get maxTouchPoints():int;

    [Native]
    public static native function get supportsTouchEvents():Boolean;

    public static function get supportsGestureEvents():Boolean {
        return false;
    }

    public static function get supportedGestures():Vector.<String> {
        return null;
    }
}
}
