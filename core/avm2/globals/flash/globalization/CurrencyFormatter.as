// Amounts of money written and read in a locale's way: the slots start with
// the locale's currency, separators and layouts; formats honour them
// (number_formatter.cpp, over ICU).
package flash.globalization {

public final class CurrencyFormatter {
    private var _requestedLocaleIDName:String;
    private var _icuLocale:String;
    private var _actualLocaleIDName:String;
    private var _lastOperationStatus:String = "noError";
    private var _decimalSeparator:String = ".";
    private var _digitsType:uint = 0;
    private var _fractionalDigits:int = 2;
    private var _groupingPattern:String = "3;*";
    private var _groupingSeparator:String = ",";
    private var _leadingZero:Boolean = true;
    private var _negativeSymbol:String = "-";
    private var _trailingZeros:Boolean = true;
    private var _useGrouping:Boolean = true;
    private var _currencyISOCode:String = "USD";
    private var _currencySymbol:String = "$";
    private var _negativeCurrencyFormat:uint = 1;
    private var _positiveCurrencyFormat:uint = 0;
    // The locale's own layouts, which keep the locale's spacing.
    private var _localeNegativeCurrencyFormat:uint = 1;
    private var _localePositiveCurrencyFormat:uint = 0;

    public function CurrencyFormatter(requestedLocaleIDName:String) {
        super();
        this._requestedLocaleIDName = requestedLocaleIDName;
        this.init();
    }

    [Native]
    private native function init():void;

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

    public function get currencyISOCode():String {
        return this._currencyISOCode;
    }

    public function get currencySymbol():String {
        return this._currencySymbol;
    }

    public function get negativeCurrencyFormat():uint {
        return this._negativeCurrencyFormat;
    }

    public function set negativeCurrencyFormat(value:uint):void {
        this._negativeCurrencyFormat = value;
    }

    public function get positiveCurrencyFormat():uint {
        return this._positiveCurrencyFormat;
    }

    public function set positiveCurrencyFormat(value:uint):void {
        this._positiveCurrencyFormat = value;
    }

    public function setCurrency(currencyISOCode:String, currencySymbol:String):void {
        this._currencyISOCode = currencyISOCode;
        this._currencySymbol = currencySymbol;
    }

    public function formattingWithCurrencySymbolIsSafe(requestedISOCode:String):Boolean {
        return true;
    }

    [Native]
    public native function format(value:Number, withCurrencySymbol:Boolean = false):String;

    [Native]
    private native function parseText(inputString:String):Array;

    // The first amount in the text and the currency text around it.
    public function parse(inputString:String):CurrencyParseResult {
        var found:Array = this.parseText(inputString);
        if (found == null) {
            return new CurrencyParseResult();
        }
        return new CurrencyParseResult(found[0], found[1]);
    }
}

}
