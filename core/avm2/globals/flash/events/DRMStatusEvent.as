// Protected content may now be played.
package flash.events {

import flash.net.drm.DRMContentData;
import flash.net.drm.DRMVoucher;

public class DRMStatusEvent extends Event {
    public static const DRM_STATUS:String = "drmStatus";

    private var _contentData:DRMContentData;
    private var _voucher:DRMVoucher;
    private var _isLocal:Boolean;

    public function DRMStatusEvent(type:String = "drmStatus", bubbles:Boolean = false, cancelable:Boolean = false, contentData:DRMContentData = null, voucher:DRMVoucher = null, isLocal:Boolean = false) {
        super(type, bubbles, cancelable);
        this.contentData = contentData;
        this.voucher = voucher;
        this.isLocal = isLocal;
    }

    public function get contentData():DRMContentData {
        return this._contentData;
    }

    public function set contentData(value:DRMContentData):void {
        this._contentData = value;
    }

    public function get voucher():DRMVoucher {
        return this._voucher;
    }

    public function set voucher(value:DRMVoucher):void {
        this._voucher = value;
    }

    public function get isLocal():Boolean {
        return this._isLocal;
    }

    public function set isLocal(value:Boolean):void {
        this._isLocal = value;
    }

    override public function clone():Event {
        return new DRMStatusEvent(this.type, this.bubbles, this.cancelable, this.contentData, this.voucher, this.isLocal);
    }

    override public function toString():String {
        return this.formatToString("DRMStatusEvent", "type", "bubbles", "cancelable");
    }
}
}
