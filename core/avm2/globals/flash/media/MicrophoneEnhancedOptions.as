// Echo cancellation settings of a microphone; nothing reads them.
package flash.media {

public final class MicrophoneEnhancedOptions {
    public var echoPath:int;
    public var isVoiceDetected:int;
    public var mode:String;
    public var nonLinearProcessing:Boolean;

    public function MicrophoneEnhancedOptions() {}
}

}
