// Protected content asks for credentials.
package flash.events {

import flash.net.NetStream;

public class DRMAuthenticateEvent extends Event {
    public static const DRM_AUTHENTICATE:String = "drmAuthenticate";
    public static const AUTHENTICATION_TYPE_DRM:String = "drm";
    public static const AUTHENTICATION_TYPE_PROXY:String = "proxy";

    private var _header:String;
    private var _usernamePrompt:String;
    private var _passwordPrompt:String;
    private var _urlPrompt:String;
    private var _authenticationType:String;
    private var _netstream:NetStream;

    public function DRMAuthenticateEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false, header:String = "", userPrompt:String = "", passPrompt:String = "", urlPrompt:String = "", authenticationType:String = "", netstream:NetStream = null) {
        super(type, bubbles, cancelable);
        this._header = header;
        this._usernamePrompt = userPrompt;
        this._passwordPrompt = passPrompt;
        this._urlPrompt = urlPrompt;
        this._authenticationType = authenticationType;
        this._netstream = netstream;
    }

    public function get header():String {
        return this._header;
    }

    public function get usernamePrompt():String {
        return this._usernamePrompt;
    }

    public function get passwordPrompt():String {
        return this._passwordPrompt;
    }

    public function get urlPrompt():String {
        return this._urlPrompt;
    }

    public function get authenticationType():String {
        return this._authenticationType;
    }

    public function get netstream():NetStream {
        return this._netstream;
    }

    override public function clone():Event {
        return new DRMAuthenticateEvent(this.type, this.bubbles, this.cancelable, this.header, this.usernamePrompt, this.passwordPrompt, this.urlPrompt, this.authenticationType, this.netstream);
    }

    override public function toString():String {
        return this.formatToString("DRMAuthenticateEvent", "type", "bubbles", "cancelable", "eventPhase", "header", "usernamePrompt", "passwordPrompt", "urlPrompt", "authenticationType");
    }
}
}
