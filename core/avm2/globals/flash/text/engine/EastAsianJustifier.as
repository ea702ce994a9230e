package flash.text.engine {

public final class EastAsianJustifier extends TextJustifier {
    private var _justificationStyle:String;
    private var _composeTrailingIdeographicSpaces:Boolean = false;

    public function EastAsianJustifier(locale:String = "ja", lineJustification:String = "allButLast",
                                       justificationStyle:String = "pushInKinsoku") {
        super(locale, lineJustification);
        this._justificationStyle = justificationStyle;
    }

    public function get justificationStyle():String {
        return this._justificationStyle;
    }

    public function set justificationStyle(value:String):void {
        this._justificationStyle = value;
    }

    public function get composeTrailingIdeographicSpaces():Boolean {
        return this._composeTrailingIdeographicSpaces;
    }

    public function set composeTrailingIdeographicSpaces(value:Boolean):void {
        this._composeTrailingIdeographicSpaces = value;
    }

    override public function clone():TextJustifier {
        var copy:EastAsianJustifier = new EastAsianJustifier(this.locale, this.lineJustification,
                                                             this.justificationStyle);
        copy.composeTrailingIdeographicSpaces = this.composeTrailingIdeographicSpaces;
        return copy;
    }
}
}
