package flash.desktop {

import __vindle__.stub_getter;
import __vindle__.stub_method;
import __vindle__.stub_setter;
import flash.display.NativeWindow;
import flash.events.Event;
import flash.events.EventDispatcher;
import flash.events.InvokeEvent;
import flash.utils.setTimeout;

// The desktop application object: a placeholder that records each member as
// not built and answers fixed values. Half a second after it is made it says
// "invoke", with no arguments.
public final class NativeApplication extends EventDispatcher {
    private static var _instance:NativeApplication;
    private var _openedWindows:Array;
    private var _idleThreshold:int = 300;

    public function NativeApplication() {
        this._openedWindows = [];
        super();
        var self:NativeApplication = this;
        setTimeout(function():void {
            self.dispatchEvent(new InvokeEvent(InvokeEvent.INVOKE, false, false, null, []));
        }, 500);
    }

    public static function get nativeApplication():NativeApplication {
        if (_instance == null) {
            _instance = new NativeApplication();
        }
        return _instance;
    }

    public static function get supportsMenu():Boolean {
        stub_getter("flash.desktop.NativeApplication", "supportsMenu");
        return false;
    }
    public static function get supportsDockIcon():Boolean {
        stub_getter("flash.desktop.NativeApplication", "supportsDockIcon");
        return false;
    }
    public static function get supportsSystemTrayIcon():Boolean {
        stub_getter("flash.desktop.NativeApplication", "supportsSystemTrayIcon");
        return false;
    }
    public static function get supportsDefaultApplication():Boolean {
        stub_getter("flash.desktop.NativeApplication", "supportsDefaultApplication");
        return false;
    }
    public static function get supportsStartAtLogin():Boolean {
        stub_getter("flash.desktop.NativeApplication", "supportsStartAtLogin");
        return false;
    }

    public function exit(errorCode:int = 0):void {
        stub_method("flash.desktop.NativeApplication", "exit");
    }
    public function activate(window:NativeWindow = null):void {
        stub_method("flash.desktop.NativeApplication", "activate");
    }
    public function setAsDefaultApplication(extension:String):void {
        stub_method("flash.desktop.NativeApplication", "setAsDefaultApplication");
    }
    public function removeAsDefaultApplication(extension:String):void {
        stub_method("flash.desktop.NativeApplication", "removeAsDefaultApplication");
    }
    public function getDefaultApplication(extension:String):String {
        stub_method("flash.desktop.NativeApplication", "getDefaultApplication");
        return null;
    }
    public function isSetAsDefaultApplication(extension:String):Boolean {
        stub_method("flash.desktop.NativeApplication", "isSetAsDefaultApplication");
        return true;
    }

    public function get runtimeVersion():String {
        stub_getter("flash.desktop.NativeApplication", "runtimeVersion");
        return "5.0.0";
    }
    public function get runtimePatchLevel():uint {
        stub_getter("flash.desktop.NativeApplication", "runtimePatchLevel");
        return 0;
    }
    public function get applicationID():String {
        stub_getter("flash.desktop.NativeApplication", "applicationID");
        return "";
    }
    public function get publisherID():String {
        stub_getter("flash.desktop.NativeApplication", "publisherID");
        return "";
    }
    public function get applicationDescriptor():XML {
        stub_getter("flash.desktop.NativeApplication", "applicationDescriptor");
        return new XML("<application xmlns=\"http://ns.adobe.com/air/application/33.1\">" +
                       "<id>org.vindle.player</id><versionNumber>1.0.0</versionNumber></application>");
    }
    public function get autoExit():Boolean {
        stub_getter("flash.desktop.NativeApplication", "autoExit");
        return false;
    }
    public function set autoExit(value:Boolean):void {
        stub_setter("flash.desktop.NativeApplication", "autoExit");
    }
    public function get startAtLogin():Boolean {
        stub_getter("flash.desktop.NativeApplication", "startAtLogin");
        return false;
    }
    public function set startAtLogin(value:Boolean):void {
        stub_setter("flash.desktop.NativeApplication", "startAtLogin");
    }
    public function get executeInBackground():Boolean {
        stub_getter("flash.desktop.NativeApplication", "executeInBackground");
        return false;
    }
    public function set executeInBackground(value:Boolean):void {
        stub_setter("flash.desktop.NativeApplication", "executeInBackground");
    }
    public function get icon():InteractiveIcon {
        stub_getter("flash.desktop.NativeApplication", "icon");
        return null;
    }
    public function get systemIdleMode():String {
        stub_getter("flash.desktop.NativeApplication", "systemIdleMode");
        return "normal";
    }
    public function set systemIdleMode(value:String):void {
        stub_setter("flash.desktop.NativeApplication", "systemIdleMode");
    }
    public function get activeWindow():NativeWindow {
        stub_getter("flash.desktop.NativeApplication", "activeWindow");
        return this._openedWindows[0];
    }
    public function get openedWindows():Array {
        stub_getter("flash.desktop.NativeApplication", "openedWindows");
        return this._openedWindows;
    }
    public function get timeSinceLastUserInput():int {
        stub_getter("flash.desktop.NativeApplication", "timeSinceLastUserInput");
        return 100;
    }
    public function get idleThreshold():int {
        stub_getter("flash.desktop.NativeApplication", "idleThreshold");
        return this._idleThreshold;
    }
    public function set idleThreshold(value:int):void {
        stub_setter("flash.desktop.NativeApplication", "idleThreshold");
        this._idleThreshold = value;
    }
    public function copy():Boolean {
        stub_method("flash.desktop.NativeApplication", "copy");
        return false;
    }
    public function cut():Boolean {
        stub_method("flash.desktop.NativeApplication", "cut");
        return false;
    }
    public function paste():Boolean {
        stub_method("flash.desktop.NativeApplication", "paste");
        return false;
    }
    public function clear():Boolean {
        stub_method("flash.desktop.NativeApplication", "clear");
        return false;
    }
    public function selectAll():Boolean {
        stub_method("flash.desktop.NativeApplication", "selectAll");
        return false;
    }
    public function get isCompiledAOT():Boolean {
        stub_getter("flash.desktop.NativeApplication", "isCompiledAOT");
        return false;
    }
    public function get isActive():Boolean {
        stub_getter("flash.desktop.NativeApplication", "isActive");
        return true;
    }
}
}
