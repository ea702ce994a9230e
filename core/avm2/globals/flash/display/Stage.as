package flash.display {

import __vindle__.stub_getter;
import __vindle__.stub_method;
import __vindle__.stub_setter;
import flash.errors.IllegalOperationError;
import flash.geom.Rectangle;
import flash.geom.Transform;
import flash.text.TextSnapshot;
import flash.ui.ContextMenu;

// The root of the display list. Most natives read and write the player's stage
// whatever the receiver; the ones that answer only for the stage's own object
// say so. The stage cannot be moved, scaled, named or masked: those setters
// throw.
[Native(instance="abstract_class_allocator")]
public class Stage extends DisplayObjectContainer {
    private var _colorCorrection:String = "default";
    private var _mouseLock:Boolean = false;
    private var _nativeWindow:NativeWindow;
    private var _fullScreenSourceRect:Rectangle;

    public function Stage() {
        super();
    }

    [Native] public native function get align():String;
    [Native] public native function set align(value:String):void;
    [Native] public native function get browserZoomFactor():Number;
    [Native] public native function get color():uint;
    [Native] public native function set color(value:uint):void;
    [Native] public native function get contentsScaleFactor():Number;
    [Native] public native function get displayState():String;
    [Native] public native function set displayState(value:String):void;
    [Native] public native function get focus():InteractiveObject;
    [Native] public native function set focus(value:InteractiveObject):void;
    [Native] public native function get frameRate():Number;
    [Native] public native function set frameRate(value:Number):void;
    [Native] public native function get fullScreenHeight():uint;
    [Native] public native function get fullScreenWidth():uint;
    [Native] public native function get quality():String;
    [Native] public native function set quality(value:String):void;
    [Native] public native function get scaleMode():String;
    [Native] public native function set scaleMode(value:String):void;
    [Native] public native function get showDefaultContextMenu():Boolean;
    [Native] public native function set showDefaultContextMenu(value:Boolean):void;
    [Native] public native function get stageFocusRect():Boolean;
    [Native] public native function set stageFocusRect(value:Boolean):void;
    [Native] public native function get stageHeight():int;
    [Native("globals::flash::display::stage::set_stage_size")]
    public native function set stageHeight(value:int):void;
    [Native] public native function get stageWidth():int;
    [Native("globals::flash::display::stage::set_stage_size")]
    public native function set stageWidth(value:int):void;
    [Native] public native function get allowsFullScreen():Boolean;
    [Native] public native function get allowsFullScreenInteractive():Boolean;
    [Native] public native function invalidate():void;
    [Native] override public native function set tabChildren(value:Boolean):void;

    // A new vector of the stage's four Stage3D layers.
    [Native("globals::flash::display::stage3d::stage_stage3ds")]
    public native function get stage3Ds():Vector.<Stage3D>;

    override public function get tabChildren():Boolean {
        return true;
    }

    public function isFocusInaccessible():Boolean {
        stub_method("flash.display.Stage", "isFocusInaccessible");
        return false;
    }

    public function get fullScreenSourceRect():Rectangle {
        stub_getter("flash.display.Stage", "fullScreenSourceRect");
        return this._fullScreenSourceRect;
    }
    public function set fullScreenSourceRect(value:Rectangle):void {
        stub_setter("flash.display.Stage", "fullScreenSourceRect");
        this._fullScreenSourceRect = value;
    }

    public function get wmodeGPU():Boolean {
        stub_getter("flash.display.Stage", "wmodeGPU");
        return true;
    }

    public function get softKeyboardRect():Rectangle {
        stub_getter("flash.display.Stage", "softKeyboardRect");
        return new Rectangle(0, 0, 0, 0);
    }

    public function get stageVideos():Object {
        stub_getter("flash.display.Stage", "stageVideos");
        return null;
    }

    public function get colorCorrection():String {
        return this._colorCorrection;
    }
    public function set colorCorrection(value:String):void {
        stub_setter("flash.display.Stage", "colorCorrection");
        if (value == null) {
            throw new TypeError("Error #2007: Parameter colorCorrection must be non-null.", 2007);
        }
        this._colorCorrection = value;
    }

    public function get colorCorrectionSupport():String {
        stub_getter("flash.display.Stage", "colorCorrectionSupport");
        return ColorCorrectionSupport.UNSUPPORTED;
    }

    public function get mouseLock():Boolean {
        stub_getter("flash.display.Stage", "mouseLock");
        return this._mouseLock;
    }
    public function set mouseLock(value:Boolean):void {
        stub_setter("flash.display.Stage", "mouseLock");
        this._mouseLock = value;
    }

    public function get supportedOrientations():Vector.<String> {
        stub_getter("flash.display.Stage", "supportedOrientations");
        return new Vector.<String>();
    }

    public function get autoOrients():Boolean {
        stub_getter("flash.display.Stage", "autoOrients");
        return false;
    }
    public function set autoOrients(value:Boolean):void {
        stub_setter("flash.display.Stage", "autoOrients");
    }

    public function get orientation():String {
        stub_getter("flash.display.Stage", "orientation");
        return StageOrientation.UNKNOWN;
    }

    public function get deviceOrientation():String {
        stub_getter("flash.display.Stage", "deviceOrientation");
        return StageOrientation.UNKNOWN;
    }

    public function setOrientation(newOrientation:String):void {
        stub_method("flash.display.Stage", "setOrientation");
    }

    public function setAspectRatio(newAspectRatio:String):void {
        stub_method("flash.display.Stage", "setAspectRatio");
    }

    public function get displayContextInfo():String {
        stub_getter("flash.display.Stage", "displayContextInfo");
        return null;
    }

    public function get constructor():* {
        stub_getter("flash.display.Stage", "constructor");
        return null;
    }
    public function set constructor(value:*):void {
        stub_setter("flash.display.Stage", "constructor");
    }

    public function get nativeWindow():NativeWindow {
        stub_getter("flash.display.Stage", "nativeWindow");
        if (this._nativeWindow == null) {
            this._nativeWindow = new NativeWindow(new NativeWindowInitOptions(), this);
        }
        return this._nativeWindow;
    }

    public static function get supportsOrientationChange():Boolean {
        stub_getter("flash.display.Stage", "supportsOrientationChange");
        return false;
    }

    // ---- What the stage does not have: every one throws #2071.
    override public function set accessibilityImplementation(value:Object):void {
        Error.throwError(IllegalOperationError, 2071);
    }
    override public function set accessibilityProperties(value:Object):void {
        Error.throwError(IllegalOperationError, 2071);
    }
    override public function set alpha(value:Number):void {
        Error.throwError(IllegalOperationError, 2071);
    }
    override public function set blendMode(value:String):void {
        Error.throwError(IllegalOperationError, 2071);
    }
    override public function set cacheAsBitmap(value:Boolean):void {
        Error.throwError(IllegalOperationError, 2071);
    }
    override public function set contextMenu(value:ContextMenu):void {
        Error.throwError(IllegalOperationError, 2071);
    }
    override public function set filters(value:Array):void {
        Error.throwError(IllegalOperationError, 2071);
    }
    override public function set focusRect(value:Object):void {
        Error.throwError(IllegalOperationError, 2071);
    }
    override public function set height(value:Number):void {
        Error.throwError(IllegalOperationError, 2071);
    }
    override public function set mask(value:DisplayObject):void {
        Error.throwError(IllegalOperationError, 2071);
    }
    override public function set mouseEnabled(value:Boolean):void {
        Error.throwError(IllegalOperationError, 2071);
    }
    override public function set name(value:String):void {
        Error.throwError(IllegalOperationError, 2071);
    }
    override public function set opaqueBackground(value:Object):void {
        Error.throwError(IllegalOperationError, 2071);
    }
    override public function set rotation(value:Number):void {
        Error.throwError(IllegalOperationError, 2071);
    }
    override public function set rotationX(value:Number):void {
        Error.throwError(IllegalOperationError, 2071);
    }
    override public function set rotationY(value:Number):void {
        Error.throwError(IllegalOperationError, 2071);
    }
    override public function set rotationZ(value:Number):void {
        Error.throwError(IllegalOperationError, 2071);
    }
    override public function set scale9Grid(value:Rectangle):void {
        Error.throwError(IllegalOperationError, 2071);
    }
    override public function set scaleX(value:Number):void {
        Error.throwError(IllegalOperationError, 2071);
    }
    override public function set scaleY(value:Number):void {
        Error.throwError(IllegalOperationError, 2071);
    }
    override public function set scaleZ(value:Number):void {
        Error.throwError(IllegalOperationError, 2071);
    }
    override public function set scrollRect(value:Rectangle):void {
        Error.throwError(IllegalOperationError, 2071);
    }
    override public function set tabEnabled(value:Boolean):void {
        Error.throwError(IllegalOperationError, 2071);
    }
    override public function set tabIndex(value:int):void {
        Error.throwError(IllegalOperationError, 2071);
    }
    override public function set transform(value:Transform):void {
        Error.throwError(IllegalOperationError, 2071);
    }
    override public function set visible(value:Boolean):void {
        Error.throwError(IllegalOperationError, 2071);
    }
    override public function set width(value:Number):void {
        Error.throwError(IllegalOperationError, 2071);
    }
    override public function set x(value:Number):void {
        Error.throwError(IllegalOperationError, 2071);
    }
    override public function set y(value:Number):void {
        Error.throwError(IllegalOperationError, 2071);
    }
    override public function set z(value:Number):void {
        Error.throwError(IllegalOperationError, 2071);
    }
    override public function get textSnapshot():TextSnapshot {
        Error.throwError(IllegalOperationError, 2071);
        return null;
    }
}
}
