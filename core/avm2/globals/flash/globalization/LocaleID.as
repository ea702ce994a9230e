// The parts of a locale name and the choice among locales (string_tools.cpp, over ICU).
package flash.globalization {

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

    [Native]
    private static native function matchLocales(want:Array, have:Array):Array;

    // The available locales in order of preference for the wanted ones, as
    // ICU's locale matcher ranks them: its best match for the whole wanted
    // list first, then its best among the rest, until no other matches. The
    // names are returned as `have` holds them. The keyword changes nothing.
    public static function determinePreferredLocales(want:Vector.<String>, have:Vector.<String>,
                                                     keyword:String = "userinterface"):Vector.<String> {
        if (want == null) {
            throw new TypeError("Error #2007: Parameter want must be non-null.", 2007);
        }
        if (have == null) {
            throw new TypeError("Error #2007: Parameter have must be non-null.", 2007);
        }
        var wanted:Array = [];
        for (var i:int = 0; i < want.length; i++) {
            wanted.push(want[i]);
        }
        var available:Array = [];
        for (var j:int = 0; j < have.length; j++) {
            available.push(have[j]);
        }
        var order:Array = matchLocales(wanted, available);
        var out:Vector.<String> = new Vector.<String>();
        for (var k:int = 0; k < order.length; k++) {
            out.push(have[order[k]]);
        }
        return out;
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
