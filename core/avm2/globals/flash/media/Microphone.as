// An audio capture device. There is none: every member records a stub and
// answers a fixed value.
package flash.media {

import __vindle__.stub_getter;
import __vindle__.stub_method;
import __vindle__.stub_setter;
import flash.events.EventDispatcher;

public final class Microphone extends EventDispatcher {
    public function Microphone() {
        super();
    }

    public static function getMicrophone(index:int = -1):Microphone {
        stub_method("flash.media.Microphone", "getMicrophone");
        return new Microphone();
    }

    public static function getEnhancedMicrophone(index:int = -1):Microphone {
        stub_method("flash.media.Microphone", "getEnhancedMicrophone");
        return new Microphone();
    }

    public static function get isSupported():Boolean {
        stub_getter("flash.media.Microphone", "isSupported");
        return false;
    }

    public static function get names():Array {
        stub_getter("flash.media.Microphone", "names");
        return [];
    }

    public function setLoopBack(state:Boolean = true):void {
        stub_method("flash.media.Microphone", "setLoopBack");
    }

    public function setSilenceLevel(silenceLevel:Number, timeout:int = -1):void {
        stub_method("flash.media.Microphone", "setSilenceLevel");
    }

    public function setUseEchoSuppression(useEchoSuppression:Boolean):void {
        stub_method("flash.media.Microphone", "setUseEchoSuppression");
    }

    public function get activityLevel():Number {
        stub_getter("flash.media.Microphone", "activityLevel");
        return 0;
    }

    public function get gain():Number {
        stub_getter("flash.media.Microphone", "gain");
        return 0;
    }

    public function set gain(value:Number):void {
        stub_setter("flash.media.Microphone", "gain");
    }

    public function get encodeQuality():int {
        stub_getter("flash.media.Microphone", "encodeQuality");
        return 0;
    }

    public function set encodeQuality(value:int):void {
        stub_setter("flash.media.Microphone", "encodeQuality");
    }

    public function get framesPerPacket():int {
        stub_getter("flash.media.Microphone", "framesPerPacket");
        return 0;
    }

    public function set framesPerPacket(value:int):void {
        stub_setter("flash.media.Microphone", "framesPerPacket");
    }

    public function get index():int {
        stub_getter("flash.media.Microphone", "index");
        return 0;
    }

    public function get noiseSuppressionLevel():int {
        stub_getter("flash.media.Microphone", "noiseSuppressionLevel");
        return 0;
    }

    public function set noiseSuppressionLevel(value:int):void {
        stub_setter("flash.media.Microphone", "noiseSuppressionLevel");
    }

    public function get rate():int {
        stub_getter("flash.media.Microphone", "rate");
        return 0;
    }

    public function set rate(value:int):void {
        stub_setter("flash.media.Microphone", "rate");
    }

    public function get silenceLevel():Number {
        stub_getter("flash.media.Microphone", "silenceLevel");
        return 0;
    }

    public function get silenceTimeout():int {
        stub_getter("flash.media.Microphone", "silenceTimeout");
        return 0;
    }

    public function get enableVAD():Boolean {
        stub_getter("flash.media.Microphone", "enableVAD");
        return false;
    }

    public function set enableVAD(value:Boolean):void {
        stub_setter("flash.media.Microphone", "enableVAD");
    }

    public function get useEchoSuppression():Boolean {
        stub_getter("flash.media.Microphone", "useEchoSuppression");
        return false;
    }

    public function get muted():Boolean {
        stub_getter("flash.media.Microphone", "muted");
        return true;
    }

    public function get codec():String {
        stub_getter("flash.media.Microphone", "codec");
        return "";
    }

    public function set codec(value:String):void {
        stub_setter("flash.media.Microphone", "codec");
    }

    public function get name():String {
        stub_getter("flash.media.Microphone", "name");
        return "";
    }

    public function get enhancedOptions():MicrophoneEnhancedOptions {
        stub_getter("flash.media.Microphone", "enhancedOptions");
        return new MicrophoneEnhancedOptions();
    }

    public function set enhancedOptions(value:MicrophoneEnhancedOptions):void {
        stub_setter("flash.media.Microphone", "enhancedOptions");
    }

    public function get soundTransform():SoundTransform {
        stub_getter("flash.media.Microphone", "soundTransform");
        return new SoundTransform();
    }

    public function set soundTransform(value:SoundTransform):void {
        stub_setter("flash.media.Microphone", "soundTransform");
    }
}

}
