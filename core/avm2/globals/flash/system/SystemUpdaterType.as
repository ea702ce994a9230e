package flash.system {

public class SystemUpdaterType {
    public static const DRM:String = "drm";
    public static const SYSTEM:String = "system";
}

}
