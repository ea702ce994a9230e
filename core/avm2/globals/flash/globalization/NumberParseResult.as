package flash.globalization {

public final class NumberParseResult {
    private var _value:Number;
    private var _startIndex:int;
    private var _endIndex:int;

    public function NumberParseResult(value:Number = NaN, startIndex:int = 2147483647, endIndex:int = 2147483647) {
        this._value = value;
        this._startIndex = startIndex;
        this._endIndex = endIndex;
    }

    public function get value():Number {
        return this._value;
    }

    public function get startIndex():int {
        return this._startIndex;
    }

    public function get endIndex():int {
        return this._endIndex;
    }
}

}
