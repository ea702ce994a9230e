// Protected content could not be played.
package flash.events {

import flash.net.drm.DRMContentData;

public class DRMErrorEvent extends ErrorEvent {
    public static const DRM_ERROR:String = "drmError";
    public static const DRM_LOAD_DEVICEID_ERROR:String = "drmLoadDeviceIdError";

    private var _subErrorID:int;
    private var _contentData:DRMContentData;
    private var _systemUpdateNeeded:Boolean;
    private var _drmUpdateNeeded:Boolean;

    public function DRMErrorEvent(type:String = "drmError", bubbles:Boolean = false, cancelable:Boolean = false, text:String = "", id:int = 0, subErrorID:int = 0, contentData:DRMContentData = null, systemUpdateNeeded:Boolean = false, drmUpdateNeeded:Boolean = false) {
        super(type, bubbles, cancelable, text, id);
        this._subErrorID = subErrorID;
        this.contentData = contentData;
        this._systemUpdateNeeded = systemUpdateNeeded;
        this._drmUpdateNeeded = drmUpdateNeeded;
    }

    public function get subErrorID():int {
        return this._subErrorID;
    }

    public function get contentData():DRMContentData {
        return this._contentData;
    }

    public function set contentData(value:DRMContentData):void {
        this._contentData = value;
    }

    public function get systemUpdateNeeded():Boolean {
        return this._systemUpdateNeeded;
    }

    public function get drmUpdateNeeded():Boolean {
        return this._drmUpdateNeeded;
    }

    override public function clone():Event {
        return new DRMErrorEvent(this.type, this.bubbles, this.cancelable, this.text, this.errorID, this.subErrorID, this.contentData, this.systemUpdateNeeded, this.drmUpdateNeeded);
    }

    override public function toString():String {
        return this.formatToString("DRMErrorEvent", "type", "bubbles", "cancelable", "eventPhase", "errorID", "subErrorID", "text", "systemUpdateNeeded", "drmUpdateNeeded");
    }
}
}
