package flash.events {

public class KeyboardEvent extends Event {
    public static const KEY_DOWN:String = "keyDown";
    public static const KEY_UP:String = "keyUp";

    private var _charCode:uint;
    private var _keyCode:uint;
    private var _keyLocation:uint;
    private var _ctrlKey:Boolean;
    private var _altKey:Boolean;
    private var _shiftKey:Boolean;
    private var _controlKey:Boolean;
    private var _commandKey:Boolean;

    public function KeyboardEvent(type:String, bubbles:Boolean = true, cancelable:Boolean = false, charCode:uint = 0,
                                  keyCode:uint = 0, keyLocation:uint = 0, ctrlKey:Boolean = false,
                                  altKey:Boolean = false, shiftKey:Boolean = false, controlKey:Boolean = false,
                                  commandKey:Boolean = false) {
        super(type, bubbles, cancelable);
        this._charCode = charCode;
        this._keyCode = keyCode;
        this._keyLocation = keyLocation;
        this._ctrlKey = ctrlKey;
        this._altKey = altKey;
        this._shiftKey = shiftKey;
        this._controlKey = controlKey;
        this._commandKey = commandKey;
    }

    public function get charCode():uint {
        return this._charCode;
    }

    public function set charCode(value:uint):void {
        this._charCode = value;
    }

    public function get keyCode():uint {
        return this._keyCode;
    }

    public function set keyCode(value:uint):void {
        this._keyCode = value;
    }

    public function get keyLocation():uint {
        return this._keyLocation;
    }

    public function set keyLocation(value:uint):void {
        this._keyLocation = value;
    }

    public function get ctrlKey():Boolean {
        return this._ctrlKey;
    }

    public function set ctrlKey(value:Boolean):void {
        this._ctrlKey = value;
    }

    public function get altKey():Boolean {
        return this._altKey;
    }

    public function set altKey(value:Boolean):void {
        this._altKey = value;
    }

    public function get shiftKey():Boolean {
        return this._shiftKey;
    }

    public function set shiftKey(value:Boolean):void {
        this._shiftKey = value;
    }

    public function get controlKey():Boolean {
        return this._controlKey;
    }

    public function set controlKey(value:Boolean):void {
        this._controlKey = value;
    }

    public function get commandKey():Boolean {
        return this._commandKey;
    }

    public function set commandKey(value:Boolean):void {
        this._commandKey = value;
    }

    [Native]
    public native function updateAfterEvent():void;

    override public function clone():Event {
        return new KeyboardEvent(this.type, this.bubbles, this.cancelable, this.charCode, this.keyCode,
                                 this.keyLocation, this.ctrlKey, this.altKey, this.shiftKey, this.controlKey,
                                 this.commandKey);
    }

    override public function toString():String {
        return this.formatToString("KeyboardEvent", "type", "bubbles", "cancelable", "eventPhase", "charCode",
                                   "keyCode", "keyLocation", "ctrlKey", "altKey", "shiftKey");
    }
}
}
