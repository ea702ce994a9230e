package flash.text.engine {

public class TextJustifier {
    private var _locale:String;
    private var _lineJustification:String = null;

    public function TextJustifier(locale:String, lineJustification:String) {
        super();
        if (Object(this).constructor === TextJustifier) {
            throw new ArgumentError("Error #2012: TextJustifier$ class cannot be instantiated.", 2012);
        }
        this.setLocale(locale);
        this._lineJustification = lineJustification;
    }

    public function get lineJustification():String {
        return this._lineJustification;
    }

    public function set lineJustification(value:String):void {
        this._lineJustification = value;
    }

    public function get locale():String {
        return this._locale;
    }

    public function clone():TextJustifier {
        return null;
    }

    private function setLocale(value:String):void {
        if (value == null) {
            throw new TypeError("Error #2007: Parameter locale must be non-null.", 2007);
        }
        if (value.length < 2) {
            throw new ArgumentError("Error #2004: One of the parameters is invalid.", 2004);
        }
        this._locale = value;
    }
}
}
