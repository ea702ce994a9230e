package flash.events {

import flash.utils.Dictionary;

public class AVDictionaryDataEvent extends Event {
    public static const AV_DICTIONARY_DATA:String = "avDictionaryData";

    private var _dictionary:Dictionary;
    private var _time:Number;

    public function AVDictionaryDataEvent(type:String = "avDictionaryData", bubbles:Boolean = false, cancelable:Boolean = false, dictionary:Dictionary = null, time:Number = 0) {
        super(type, bubbles, cancelable);
        this._dictionary = dictionary;
        this._time = time;
    }

    public function get dictionary():Dictionary {
        return this._dictionary;
    }

    public function get time():Number {
        return this._time;
    }
}
}
