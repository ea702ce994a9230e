// Case mapping in a locale's way (string_tools.cpp, over ICU).
package flash.globalization {

public final class StringTools {
    private var _requestedLocaleIDName:String;
    private var _icuLocale:String;
    private var _actualLocaleIDName:String;
    private var _lastOperationStatus:String = "noError";

    public function StringTools(requestedLocaleIDName:String) {
        super();
        this._requestedLocaleIDName = requestedLocaleIDName;
        this.init();
    }

    [Native]
    private native function init():void;

    [Native]
    private native function mapCase(s:String, upper:Boolean):String;

    [Native]
    public static native function getAvailableLocaleIDNames():Vector.<String>;

    public function get actualLocaleIDName():String {
        return this._actualLocaleIDName;
    }

    public function get requestedLocaleIDName():String {
        return this._requestedLocaleIDName;
    }

    public function get lastOperationStatus():String {
        return this._lastOperationStatus;
    }

    public function toLowerCase(s:String):String {
        return this.mapCase(s, false);
    }

    public function toUpperCase(s:String):String {
        return this.mapCase(s, true);
    }
}

}
