// The sandbox the calling movie plays in and the page it is embedded in. The
// cross-domain permissions are not kept: every movie sees every domain.
package flash.system {

[Native(instance="abstract_class_allocator")]
public final class Security {
    public static const APPLICATION:String = "application";
    public static const LOCAL_TRUSTED:String = "localTrusted";
    public static const LOCAL_WITH_FILE:String = "localWithFile";
    public static const LOCAL_WITH_NETWORK:String = "localWithNetwork";
    public static const REMOTE:String = "remote";

    [Native]
    public static native function get pageDomain():String;

    [Native]
    public static native function get sandboxType():String;

    // The player's exact-settings flag, which AVM1's System.exactSettings
    // shares.
    [Native]
    public static native function get exactSettings():Boolean;
    [Native]
    public static native function set exactSettings(value:Boolean):void;

    [Native]
    public static native function allowDomain(...domains):void;

    [Native]
    public static native function allowInsecureDomain(...domains):void;

    [Native]
    public static native function loadPolicyFile(url:String):void;

    [Native]
    public static native function showSettings(panel:String = "default"):void;
}

}
