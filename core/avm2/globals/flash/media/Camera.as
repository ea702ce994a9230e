// A video capture device. There is none: every member records a stub and
// answers a fixed value.
package flash.media {

import __vindle__.stub_getter;
import __vindle__.stub_method;
import flash.display.BitmapData;
import flash.events.EventDispatcher;
import flash.geom.Rectangle;
import flash.utils.ByteArray;

public final class Camera extends EventDispatcher {
    public function Camera() {
        super();
    }

    public static function getCamera(name:String = null):Camera {
        stub_method("flash.media.Camera", "getCamera");
        return null;
    }

    public static function get isSupported():Boolean {
        stub_getter("flash.media.Camera", "isSupported");
        return false;
    }

    public static function get names():Array {
        stub_getter("flash.media.Camera", "names");
        return [];
    }

    public function copyToByteArray(rect:Rectangle, destination:ByteArray):void {
        stub_method("flash.media.Camera", "copyToByteArray");
    }

    public function copyToVector(rect:Rectangle, destination:Vector.<uint>):void {
        stub_method("flash.media.Camera", "copyToVector");
    }

    public function drawToBitmapData(destination:BitmapData):void {
        stub_method("flash.media.Camera", "drawToBitmapData");
    }

    public function setKeyFrameInterval(keyFrameInterval:int):void {
        stub_method("flash.media.Camera", "setKeyFrameInterval");
    }

    public function setLoopback(compress:Boolean = false):void {
        stub_method("flash.media.Camera", "setLoopback");
    }

    public function setMode(width:int, height:int, fps:Number, favorArea:Boolean = true):void {
        stub_method("flash.media.Camera", "setMode");
    }

    public function setMotionLevel(motionLevel:int, timeout:int = 2000):void {
        stub_method("flash.media.Camera", "setMotionLevel");
    }

    public function setQuality(bandwidth:int, quality:int):void {
        stub_method("flash.media.Camera", "setQuality");
    }

    public function get activityLevel():Number {
        stub_getter("flash.media.Camera", "activityLevel");
        return 0;
    }

    public function get bandwidth():int {
        stub_getter("flash.media.Camera", "bandwidth");
        return 0;
    }

    public function get currentFPS():Number {
        stub_getter("flash.media.Camera", "currentFPS");
        return 0;
    }

    public function get fps():Number {
        stub_getter("flash.media.Camera", "fps");
        return 0;
    }

    public function get height():int {
        stub_getter("flash.media.Camera", "height");
        return 0;
    }

    public function get index():int {
        stub_getter("flash.media.Camera", "index");
        return 0;
    }

    public function get keyFrameInterval():int {
        stub_getter("flash.media.Camera", "keyFrameInterval");
        return 0;
    }

    public function get motionLevel():int {
        stub_getter("flash.media.Camera", "motionLevel");
        return 0;
    }

    public function get motionTimeout():int {
        stub_getter("flash.media.Camera", "motionTimeout");
        return 0;
    }

    public function get quality():int {
        stub_getter("flash.media.Camera", "quality");
        return 0;
    }

    public function get width():int {
        stub_getter("flash.media.Camera", "width");
        return 0;
    }

    public function get loopback():Boolean {
        stub_getter("flash.media.Camera", "loopback");
        return false;
    }

    public function get muted():Boolean {
        stub_getter("flash.media.Camera", "muted");
        return true;
    }

    public function get name():String {
        stub_getter("flash.media.Camera", "name");
        return "";
    }
}

}
