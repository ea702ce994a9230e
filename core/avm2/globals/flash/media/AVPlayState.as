// The play state of a media stream.
package flash.media {

public class AVPlayState {
    public static const UNINITIALIZED:int = 0;
    public static const READY:int = 1;
    public static const BUFFERING:int = 2;
    public static const PLAYING:int = 3;
    public static const PAUSED:int = 4;
    public static const EOF:int = 5;
    public static const SUSPENDED:int = 6;
    public static const TRICK_PLAY:int = 7;
    public static const UNRECOVERABLE_ERROR:int = 8;

    private var _state:int;

    public function AVPlayState(state:uint) {
        super();
        this._state = state;
    }

    public function get state():int {
        return this._state;
    }
}

}
