package flash.accessibility {

import __vindle__.stub_method;
import flash.display.DisplayObject;

[Native(instance="abstract_class_allocator")]
public final class Accessibility {
    private static var _active:Boolean = false;

    public function Accessibility() {
        super();
    }

    public static function get active():Boolean {
        return _active;
    }

    public static function sendEvent(source:DisplayObject, childID:uint, eventType:uint,
                                     nonHTML:Boolean = false):void {
        stub_method("flash.accessibility.Accessibility", "sendEvent");
    }

    public static function updateProperties():void {
        stub_method("flash.accessibility.Accessibility", "updateProperties");
    }
}
}
