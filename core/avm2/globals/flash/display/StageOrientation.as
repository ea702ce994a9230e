package flash.display {

public final class StageOrientation {
    public static const DEFAULT:String = "default";
    public static const ROTATED_LEFT:String = "rotatedLeft";
    public static const ROTATED_RIGHT:String = "rotatedRight";
    public static const UNKNOWN:String = "unknown";
    public static const UPSIDE_DOWN:String = "upsideDown";

    public function StageOrientation() {
        super();
    }
}
}
