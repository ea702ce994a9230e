package flash.display {

public final class NativeWindowSystemChrome {
    public static const ALTERNATE:String = "alternate";
    public static const NONE:String = "none";
    public static const STANDARD:String = "standard";

    public function NativeWindowSystemChrome() {
        super();
    }
}
}
