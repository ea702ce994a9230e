package flash.display {

import flash.events.EventDispatcher;

public class NativeMenuItem extends EventDispatcher {
    private var _enabled:Boolean = false;
    private var _checked:Boolean = false;
    private var _data:Object;
    private var _isSeparator:Boolean;
    private var _keyEquivalent:String = "k";
    private var _keyEquivalentModifiers:Array;
    private var _label:String;
    private var _mnemonicIndex:int = 0;
    private var _name:String = "";
    private var _submenu:NativeMenu;

    public function NativeMenuItem(label:String = "", isSeparator:Boolean = false) {
        this._keyEquivalentModifiers = [];
        this._submenu = new NativeMenu();
        super();
        this.label = label;
        this.isSeparator = isSeparator;
    }

    public function get enabled():Boolean {
        return this._enabled;
    }

    public function set enabled(value:Boolean):void {
        this._enabled = value;
    }

    public function get checked():Boolean {
        return this._checked;
    }

    public function set checked(value:Boolean):void {
        this._checked = value;
    }

    public function get data():Object {
        return this._data;
    }

    public function set data(value:Object):void {
        this._data = value;
    }

    public function get isSeparator():Boolean {
        return this._isSeparator;
    }

    public function set isSeparator(value:Boolean):void {
        this._isSeparator = value;
    }

    public function get keyEquivalent():String {
        return this._keyEquivalent;
    }

    public function set keyEquivalent(value:String):void {
        this._keyEquivalent = value;
    }

    public function get keyEquivalentModifiers():Array {
        return this._keyEquivalentModifiers;
    }

    public function set keyEquivalentModifiers(value:Array):void {
        this._keyEquivalentModifiers = value;
    }

    public function get label():String {
        return this._label;
    }

    public function set label(value:String):void {
        this._label = value;
    }

    public function get mnemonicIndex():int {
        return this._mnemonicIndex;
    }

    public function set mnemonicIndex(value:int):void {
        this._mnemonicIndex = value;
    }

    public function get name():String {
        return this._name;
    }

    public function set name(value:String):void {
        this._name = value;
    }

    public function get submenu():NativeMenu {
        return this._submenu;
    }

    public function set submenu(value:NativeMenu):void {
        this._submenu = value;
    }

    public function get menu():NativeMenu {
        return new NativeMenu();
    }
}
}
