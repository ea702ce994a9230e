package flash.display {

import __vindle__.stub_method;
import flash.geom.Rectangle;
import flash.ui.ContextMenu;

[Native(instance="abstract_class_allocator")]
public class InteractiveObject extends DisplayObject {
    private var _accessibilityImpl:Object = null;
    private var _needsSoftKeyboard:Boolean = false;
    private var _softKeyboardInputAreaOfInterest:Rectangle = null;

    public function InteractiveObject() {
        super();
    }

    public function get accessibilityImplementation():Object {
        return this._accessibilityImpl;
    }

    public function set accessibilityImplementation(value:Object):void {
        this._accessibilityImpl = value;
    }

    [Native]
    public native function get mouseEnabled():Boolean;
    [Native]
    public native function set mouseEnabled(value:Boolean):void;

    public function get needsSoftKeyboard():Boolean {
        return this._needsSoftKeyboard;
    }

    public function set needsSoftKeyboard(value:Boolean):void {
        this._needsSoftKeyboard = value;
    }

    // A desktop has no soft keyboard to show.
    public function requestSoftKeyboard():Boolean {
        stub_method("flash.display.InteractiveObject", "requestSoftKeyboard");
        return false;
    }

    public function get softKeyboardInputAreaOfInterest():Rectangle {
        return this._softKeyboardInputAreaOfInterest;
    }

    public function set softKeyboardInputAreaOfInterest(value:Rectangle):void {
        this._softKeyboardInputAreaOfInterest = value;
    }

    [Native]
    public native function get doubleClickEnabled():Boolean;
    [Native]
    public native function set doubleClickEnabled(value:Boolean):void;
    [Native]
    public native function get contextMenu():ContextMenu;
    [Native]
    public native function set contextMenu(value:ContextMenu):void;
    [Native]
    public native function get tabEnabled():Boolean;
    [Native]
    public native function set tabEnabled(value:Boolean):void;
    [Native]
    public native function get tabIndex():int;
    [Native]
    public native function set tabIndex(value:int):void;
    [Native]
    public native function get focusRect():Object;
    [Native]
    public native function set focusRect(value:Object):void;
}
}
