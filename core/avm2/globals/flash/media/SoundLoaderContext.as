// The settings handed to Sound.load: a buffer time and the policy-file check.
package flash.media {

public class SoundLoaderContext {
    public var bufferTime:Number = 1000;
    public var checkPolicyFile:Boolean = false;

    public function SoundLoaderContext(bufferTime:Number = 1000, checkPolicyFile:Boolean = false) {
        this.bufferTime = bufferTime;
        this.checkPolicyFile = checkPolicyFile;
    }
}

}
