package flash.media {

import __vindle__.stub_getter;
import __vindle__.stub_method;
import flash.display.DisplayObject;
import flash.net.NetStream;

[Native(instance="globals::flash::media::video::video_allocator")]
public class Video extends DisplayObject {
    private var _deblocking:int;
    private var _smoothing:Boolean;

    public function Video(width:int = 320, height:int = 240) {
        super();
        this.init(width, height);
    }

    [Native]
    private native function init(width:int, height:int):void;

    [Native]
    public native function attachNetStream(netStream:NetStream):void;

    public function get deblocking():int {
        return this._deblocking;
    }

    public function set deblocking(value:int):void {
        this._deblocking = value;
    }

    public function get smoothing():Boolean {
        return this._smoothing;
    }

    public function set smoothing(value:Boolean):void {
        this._smoothing = value;
    }

    public function get videoWidth():int {
        stub_getter("flash.media.Video", "videoWidth");
        return 0;
    }

    public function get videoHeight():int {
        stub_getter("flash.media.Video", "videoHeight");
        return 0;
    }

    public function clear():void {
        stub_method("flash.media.Video", "clear");
    }
}
}
