package flash.display {

import __vindle__.stub_constructor;
import __vindle__.stub_getter;
import __vindle__.stub_method;
import __vindle__.stub_setter;
import flash.desktop.NativeApplication;
import flash.events.Event;
import flash.events.EventDispatcher;
import flash.events.NativeWindowBoundsEvent;
import flash.geom.Point;
import flash.geom.Rectangle;

// A desktop window as a movie sees it: a placeholder over the stage that
// reports its members as not built and forwards the stage's "resize".
public class NativeWindow extends EventDispatcher {
    public const systemMaxSize:Point;
    public const systemMinSize:Point;
    public var minSize:Point;
    public var maxSize:Point;
    public var title:String;
    public var alwaysInFront:Boolean = true;
    public var visible:Boolean = true;

    private var _bounds:Rectangle;
    private var _maximizable:Boolean;
    private var _minimizable:Boolean;
    private var _resizable:Boolean;
    private var _systemChrome:String;
    private var _transparent:Boolean;
    private var _type:String;
    private var _closed:Boolean = false;
    private var _stage:Stage;

    public function NativeWindow(initOptions:NativeWindowInitOptions, stage:Stage = null) {
        this.systemMaxSize = new Point(2880, 2880);
        this.systemMinSize = new Point(1, 1);
        this.minSize = this.systemMinSize;
        this.maxSize = this.systemMaxSize;
        super();
        stub_constructor("flash.display.NativeWindow");
        NativeApplication.nativeApplication.openedWindows.push(this);
        if (stage != null) {
            this._stage = stage;
            var self:NativeWindow = this;
            stage.addEventListener(Event.RESIZE, function(e:Event):void {
                var before:Rectangle = self._bounds;
                var after:Rectangle = new Rectangle(self.x, self.y, self.width, self.height);
                self._bounds = after;
                self.dispatchEvent(new NativeWindowBoundsEvent(NativeWindowBoundsEvent.RESIZE, false, false,
                                                               before, after));
            });
        }
        this._maximizable = initOptions.maximizable;
        this._minimizable = initOptions.minimizable;
        this._resizable = initOptions.resizable;
        this._systemChrome = initOptions.systemChrome;
        this._transparent = initOptions.transparent;
        this._type = initOptions.type;
    }

    public function get width():Number {
        stub_getter("flash.display.NativeWindow", "width");
        return this._stage.stageWidth;
    }
    public function set width(value:Number):void {
        stub_setter("flash.display.NativeWindow", "width");
        this._stage.stageWidth = value;
    }
    public function get height():Number {
        stub_getter("flash.display.NativeWindow", "height");
        return this._stage.stageHeight;
    }
    public function set height(value:Number):void {
        stub_setter("flash.display.NativeWindow", "height");
        this._stage.stageHeight = value;
    }
    public function get x():Number {
        stub_getter("flash.display.NativeWindow", "x");
        return this._stage.x;
    }
    public function set x(value:Number):void {
        stub_setter("flash.display.NativeWindow", "x");
    }
    public function get y():Number {
        stub_getter("flash.display.NativeWindow", "y");
        return this._stage.y;
    }
    public function set y(value:Number):void {
        stub_setter("flash.display.NativeWindow", "y");
    }
    public function get bounds():Rectangle {
        stub_getter("flash.display.NativeWindow", "bounds");
        return this._bounds;
    }
    public function set bounds(value:Rectangle):void {
        stub_setter("flash.display.NativeWindow", "bounds");
        this._bounds = value;
    }
    public function get maximizable():Boolean {
        stub_getter("flash.display.NativeWindow", "maximizable");
        return this._maximizable;
    }
    public function get minimizable():Boolean {
        stub_getter("flash.display.NativeWindow", "minimizable");
        return this._minimizable;
    }
    public function get resizable():Boolean {
        stub_getter("flash.display.NativeWindow", "resizable");
        return this._resizable;
    }
    public function get systemChrome():String {
        stub_getter("flash.display.NativeWindow", "systemChrome");
        return this._systemChrome;
    }
    public function get transparent():Boolean {
        stub_getter("flash.display.NativeWindow", "transparent");
        return this._transparent;
    }
    public function get type():String {
        stub_getter("flash.display.NativeWindow", "type");
        return this._type;
    }
    public function get stage():Stage {
        return this._stage;
    }
    public function get closed():Boolean {
        return this._closed;
    }

    public function activate():void {
        stub_method("flash.display.NativeWindow", "activate");
        this.dispatchEvent(new Event(Event.ACTIVATE));
    }
    public function close():void {
        stub_method("flash.display.NativeWindow", "close");
        if (this.dispatchEvent(new Event(Event.CLOSING, false, true))) {
            this._closed = true;
            this.dispatchEvent(new Event(Event.CLOSE));
            this.dispatchEvent(new Event(Event.DEACTIVATE));
        }
    }
    public function globalToScreen(globalPoint:Point):Point {
        stub_method("flash.display.NativeWindow", "globalToScreen");
        return null;
    }
    public function listOwnedWindows():Vector.<NativeWindow> {
        stub_method("flash.display.NativeWindow", "listOwnedWindows");
        return new Vector.<NativeWindow>();
    }
    public function maximize():void {
        stub_method("flash.display.NativeWindow", "maximize");
    }
    public function minimize():void {
        stub_method("flash.display.NativeWindow", "minimize");
    }
    public function restore():void {
        stub_method("flash.display.NativeWindow", "restore");
    }
    public function notifyUser(type:String):void {
        stub_method("flash.display.NativeWindow", "notifyUser");
    }
    public function orderInBackOf(window:NativeWindow):Boolean {
        stub_method("flash.display.NativeWindow", "orderInBackOf");
        return false;
    }
    public function orderInFrontOf(window:NativeWindow):Boolean {
        stub_method("flash.display.NativeWindow", "orderInFrontOf");
        return false;
    }
    public function orderToBack():Boolean {
        stub_method("flash.display.NativeWindow", "orderToBack");
        return false;
    }
    public function orderToFront():Boolean {
        stub_method("flash.display.NativeWindow", "orderToFront");
        return false;
    }
    public function startMove():Boolean {
        stub_method("flash.display.NativeWindow", "startMove");
        return false;
    }
    public function startResize(edge:String = "BR"):Boolean {
        stub_method("flash.display.NativeWindow", "startResize");
        return false;
    }
    public function get active():Boolean {
        stub_getter("flash.display.NativeWindow", "active");
        return true;
    }
    public function get displayState():String {
        stub_getter("flash.display.NativeWindow", "displayState");
        return "normal";
    }
    public static function get isSupported():Boolean {
        stub_getter("flash.display.NativeWindow", "isSupported");
        return false;
    }
    public function get owner():NativeWindow {
        stub_getter("flash.display.NativeWindow", "owner");
        return this;
    }
    public function get renderMode():String {
        stub_getter("flash.display.NativeWindow", "renderMode");
        return "auto";
    }
    public static function get supportsMenu():Boolean {
        stub_getter("flash.display.NativeWindow", "supportsMenu");
        return false;
    }
    public static function get supportsNotification():Boolean {
        stub_getter("flash.display.NativeWindow", "supportsNotification");
        return false;
    }
    public static function get supportsTransparency():Boolean {
        stub_getter("flash.display.NativeWindow", "supportsTransparency");
        return false;
    }
}
}
