package flash.ui {

[Native(instance="abstract_class_allocator")]
public final class Multitouch {
    public function Multitouch() {
        super();
    }

    public static native function get inputMode():String;

    public static native function set inputMode(value:String):void;

    public static native function get mapTouchToMouse():Boolean;

    public static native function set mapTouchToMouse(value:Boolean):void;

    public static native function get maxTouchPoints():int;

    public static native function get supportsTouchEvents():Boolean;

    public static function get supportsGestureEvents():Boolean {
        return false;
    }

    public static function get supportedGestures():Vector.<String> {
        return null;
    }
}
}
