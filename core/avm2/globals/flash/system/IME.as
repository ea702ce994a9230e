// The input method editor: never available; its settings are only kept.
package flash.system {

import __vindle__.stub_getter;
import __vindle__.stub_method;
import __vindle__.stub_setter;
import flash.events.EventDispatcher;

[Native(instance="abstract_class_allocator")]
public final class IME extends EventDispatcher {
    private static var _enabled:Boolean = false;
    private static var _conversionMode:String = "ALPHANUMERIC_HALF";

    public static function get isSupported():Boolean {
        return false;
    }

    public static function get enabled():Boolean {
        stub_getter("flash.system.IME", "enabled");
        return _enabled;
    }

    public static function set enabled(value:Boolean):void {
        stub_setter("flash.system.IME", "enabled");
        _enabled = value;
    }

    public static function get conversionMode():String {
        stub_getter("flash.system.IME", "conversionMode");
        return _conversionMode;
    }

    public static function set conversionMode(value:String):void {
        stub_setter("flash.system.IME", "conversionMode");
        _conversionMode = value;
    }

    public static function compositionAbandoned():void {
        stub_method("flash.system.IME", "compositionAbandoned");
    }

    public static function compositionSelectionChanged(start:int, end:int):void {
        stub_method("flash.system.IME", "compositionSelectionChanged");
    }

    public static function doConversion():void {
        stub_method("flash.system.IME", "doConversion");
    }

    public static function setCompositionString(composition:String):void {
        stub_method("flash.system.IME", "setCompositionString");
    }
}

}
