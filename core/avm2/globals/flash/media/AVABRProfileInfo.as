// A bit-rate profile of a media stream.
package flash.media {

public class AVABRProfileInfo {
    private var _bitsPerSecond:int;
    private var _width:int;
    private var _height:int;

    public function AVABRProfileInfo(bitsPerSecond:int, width:int, height:int) {
        super();
        this._bitsPerSecond = bitsPerSecond;
        this._width = width;
        this._height = height;
    }

    public function get bitsPerSecond():int {
        return this._bitsPerSecond;
    }

    public function get width():int {
        return this._width;
    }

    public function get height():int {
        return this._height;
    }
}

}
