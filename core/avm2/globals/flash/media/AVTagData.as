// A tag of a media stream.
package flash.media {

public class AVTagData {
    private var _data:String;
    private var _localTime:Number;

    public function AVTagData(data:String, localTime:Number) {
        super();
        this._data = data;
        this._localTime = localTime;
    }

    public function get data():String {
        return this._data;
    }

    public function get localTime():Number {
        return this._localTime;
    }
}

}
