package flash.display {

import __vindle__.stub_getter;
import __vindle__.stub_setter;

public dynamic class MovieClip extends Sprite {
    public function MovieClip() {
        super();
    }

    [Native]
    public native function get currentFrame():int;
    [Native]
    public native function get currentFrameLabel():String;
    [Native]
    public native function get currentLabel():String;
    [Native]
    public native function get currentLabels():Array;
    [Native]
    public native function get currentScene():Scene;
    [Native]
    public native function get scenes():Array;
    [Native]
    public native function get framesLoaded():int;
    [Native]
    public native function get totalFrames():int;
    [Native]
    public native function get isPlaying():Boolean;
    [Native]
    public native function get enabled():Boolean;
    [Native]
    public native function set enabled(value:Boolean):void;
    public function get trackAsMenu():Boolean {
        stub_getter("flash.display.MovieClip", "trackAsMenu");
        return false;
    }
    public function set trackAsMenu(value:Boolean):void {
        stub_setter("flash.display.MovieClip", "trackAsMenu");
    }

    [Native]
    public native function addFrameScript(...rest):void;

    [Native]
    public native function gotoAndPlay(frame:Object, scene:String = null):void;

    [Native]
    public native function gotoAndStop(frame:Object, scene:String = null):void;

    [Native]
    public native function play():void;

    [Native]
    public native function stop():void;

    [Native]
    public native function nextFrame():void;

    [Native]
    public native function prevFrame():void;

    [Native]
    public native function nextScene():void;

    [Native]
    public native function prevScene():void;
}
}
