// Numbers written and read in a locale's way. The slots start with the
// locale's separators, digits and layout; formats and parses honour them
// (number_formatter.cpp, over ICU).
package flash.globalization {

public final class NumberFormatter {
    private var _requestedLocaleIDName:String;
    private var _icuLocale:String;
    private var _actualLocaleIDName:String;
    private var _lastOperationStatus:String = "noError";
    private var _decimalSeparator:String = ".";
    private var _digitsType:uint = 48;
    private var _fractionalDigits:int = 2;
    private var _groupingPattern:String = "3;*";
    private var _groupingSeparator:String = ",";
    private var _leadingZero:Boolean = true;
    private var _negativeNumberFormat:uint = 1;
    private var _negativeSymbol:String = "-";
    private var _trailingZeros:Boolean = true;
    private var _useGrouping:Boolean = true;

    public function NumberFormatter(requestedLocaleIDName:String) {
        super();
        this._requestedLocaleIDName = requestedLocaleIDName;
        this.init();
    }

    [Native]
    private native function init():void;

    [Native]
    private native function formatAs(value:Number, integer:Boolean):String;

    [Native]
    private native function parseText(parseString:String):Array;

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

    public function get decimalSeparator():String {
        return this._decimalSeparator;
    }

    public function set decimalSeparator(value:String):void {
        this._decimalSeparator = value;
    }

    public function get digitsType():uint {
        return this._digitsType;
    }

    public function set digitsType(value:uint):void {
        this._digitsType = value;
    }

    public function get fractionalDigits():int {
        return this._fractionalDigits;
    }

    public function set fractionalDigits(value:int):void {
        this._fractionalDigits = value;
    }

    public function get groupingPattern():String {
        return this._groupingPattern;
    }

    public function set groupingPattern(value:String):void {
        this._groupingPattern = value;
    }

    public function get groupingSeparator():String {
        return this._groupingSeparator;
    }

    public function set groupingSeparator(value:String):void {
        this._groupingSeparator = value;
    }

    public function get leadingZero():Boolean {
        return this._leadingZero;
    }

    public function set leadingZero(value:Boolean):void {
        this._leadingZero = value;
    }

    public function get negativeNumberFormat():uint {
        return this._negativeNumberFormat;
    }

    public function set negativeNumberFormat(value:uint):void {
        if (value <= 4) {
            this._negativeNumberFormat = value;
        }
    }

    public function get negativeSymbol():String {
        return this._negativeSymbol;
    }

    public function set negativeSymbol(value:String):void {
        this._negativeSymbol = value;
    }

    public function get trailingZeros():Boolean {
        return this._trailingZeros;
    }

    public function set trailingZeros(value:Boolean):void {
        this._trailingZeros = value;
    }

    public function get useGrouping():Boolean {
        return this._useGrouping;
    }

    public function set useGrouping(value:Boolean):void {
        this._useGrouping = value;
    }

    public function formatInt(value:int):String {
        return this.formatAs(value, true);
    }

    public function formatUint(value:uint):String {
        return this.formatAs(value, true);
    }

    public function formatNumber(value:Number):String {
        return this.formatAs(value, false);
    }

    // The whole text must be one number, spaces aside; NaN otherwise.
    [Native]
    public native function parseNumber(parseString:String):Number;

    // The first number in the text, with where it starts and ends.
    public function parse(parseString:String):NumberParseResult {
        var found:Array = this.parseText(parseString);
        if (found == null) {
            return new NumberParseResult();
        }
        return new NumberParseResult(found[0], found[1], found[2]);
    }
}

}
