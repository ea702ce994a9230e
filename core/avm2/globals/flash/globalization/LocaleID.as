// The parts of a locale name (string_tools.cpp, over ICU).
package flash.globalization {

import __vindle__.stub_method;

public final class LocaleID {
    public static const DEFAULT:String = "i-default";

    private var _name:String;
    private var _lastOperationStatus:String = "noError";

    public function LocaleID(name:String) {
        super();
        this._name = name;
    }

    [Native]
    private native function part(which:int):String;

    [Native]
    private native function keywords():Array;

    public static function determinePreferredLocales(want:Vector.<String>, have:Vector.<String>,
                                                     keyword:String = "userinterface"):Vector.<String> {
        stub_method("flash.globalization.LocaleID", "determinePreferredLocales");
        return null;
    }

    public function get lastOperationStatus():String {
        return this._lastOperationStatus;
    }

    public function getLanguage():String {
        return this.part(0);
    }

    public function getScript():String {
        return this.part(1);
    }

    public function getRegion():String {
        return this.part(2);
    }

    public function getVariant():String {
        return this.part(3);
    }

    public function isRightToLeft():Boolean {
        return this.part(4) == "rtl";
    }

    // The locale's keywords ("collation", "currency"...) and their values.
    public function getKeysAndValues():Object {
        var found:Array = this.keywords();
        var out:Object = {};
        for (var i:int = 0; i + 1 < found.length; i += 2) {
            out[found[i]] = found[i + 1];
        }
        return out;
    }
}

}
