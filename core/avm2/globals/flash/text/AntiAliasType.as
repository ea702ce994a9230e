package flash.text {

public final class AntiAliasType {
    public static const ADVANCED:String = "advanced";
    public static const NORMAL:String = "normal";

    public function AntiAliasType() {
        super();
    }
}
}
