// How a Loader loads: the movie loader reads `applicationDomain` (the second
// slot) and Loader.loadBytes reads `allowCodeImport` (the first).
package flash.system {

import flash.display.DisplayObjectContainer;

public class LoaderContext {
    [Slot(1)]
    public var allowCodeImport:Boolean;
    [Slot(2)]
    public var applicationDomain:ApplicationDomain;
    [Slot(3)]
    public var checkPolicyFile:Boolean;
    [Slot(4)]
    public var imageDecodingPolicy:String;
    [Slot(5)]
    public var parameters:Object;
    [Slot(6)]
    public var requestedContentParent:DisplayObjectContainer;
    [Slot(7)]
    public var securityDomain:SecurityDomain;

    public function LoaderContext(checkPolicyFile:Boolean = false, applicationDomain:ApplicationDomain = null,
                                  securityDomain:SecurityDomain = null) {
        this.allowCodeImport = true;
        this.checkPolicyFile = checkPolicyFile;
        this.applicationDomain = applicationDomain;
        this.securityDomain = securityDomain;
        this.imageDecodingPolicy = ImageDecodingPolicy.ON_DEMAND;
    }

    public function get allowLoadBytesCodeExecution():Boolean {
        return this.allowCodeImport;
    }

    public function set allowLoadBytesCodeExecution(value:Boolean):void {
        this.allowCodeImport = value;
    }
}

}
