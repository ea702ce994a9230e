// Constants of the media classes.
package flash.media {

public final class H264Profile {
    public static const BASELINE:String = "baseline";
    public static const MAIN:String = "main";

    public function H264Profile() {}
}

}
