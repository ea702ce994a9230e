package flash.display {

import flash.geom.Rectangle;

[Native(instance="abstract_class_allocator")]
public class Stage extends DisplayObjectContainer {
    private var _colorCorrection:String = "default";
    private var _mouseLock:Boolean = false;
    private var _nativeWindow:NativeWindow;
    private var _fullScreenSourceRect:Rectangle;

    public function Stage() {
        super();
    }

    public native function get align():String;
    public native function set align(value:String):void;
    public native function get browserZoomFactor():Number;
    public native function get color():uint;
    public native function set color(value:uint):void;
    public native function get colorCorrection():String;
    public native function set colorCorrection(value:String):void;
    public native function get colorCorrectionSupport():String;
    public native function get contentsScaleFactor():Number;
    public native function get displayState():String;
    public native function set displayState(value:String):void;
    public native function get focus():InteractiveObject;
    public native function set focus(value:InteractiveObject):void;
    public native function get frameRate():Number;
    public native function set frameRate(value:Number):void;
    public native function get fullScreenHeight():uint;
    public native function get fullScreenSourceRect():Rectangle;
    public native function set fullScreenSourceRect(value:Rectangle):void;
    public native function get fullScreenWidth():uint;
    public native function get mouseLock():Boolean;
    public native function set mouseLock(value:Boolean):void;
    public native function get nativeWindow():NativeWindow;
    public native function get quality():String;
    public native function set quality(value:String):void;
    public native function get scaleMode():String;
    public native function set scaleMode(value:String):void;
    public native function get showDefaultContextMenu():Boolean;
    public native function set showDefaultContextMenu(value:Boolean):void;
    public native function get softKeyboardRect():Rectangle;
    public native function get stage3Ds():Vector.<Stage3D>;
    public native function get stageFocusRect():Boolean;
    public native function set stageFocusRect(value:Boolean):void;
    public native function get stageHeight():int;
    public native function set stageHeight(value:int):void;
    public native function get stageWidth():int;
    public native function set stageWidth(value:int):void;
    public native function get wmodeGPU():Boolean;
    public native function get allowsFullScreen():Boolean;
    public native function get allowsFullScreenInteractive():Boolean;

    public native function invalidate():void;

    public native function isFocusInaccessible():Boolean;
}
}
