package flash.display {

[Native(instance="globals::flash::display::bitmap::bitmap_allocator")]
public class Bitmap extends DisplayObject {
    public function Bitmap(bitmapData:BitmapData = null, pixelSnapping:String = "auto", smoothing:Boolean = false) {
        super();
        this.init(bitmapData, pixelSnapping, smoothing);
    }

    [Native]
    private native function init(bitmapData:BitmapData, pixelSnapping:String, smoothing:Boolean):void;

    [Native]
    public native function get bitmapData():BitmapData;
    [Native]
    public native function set bitmapData(value:BitmapData):void;
    [Native]
    public native function get pixelSnapping():String;
    [Native]
    public native function set pixelSnapping(value:String):void;
    [Native]
    public native function get smoothing():Boolean;
    [Native]
    public native function set smoothing(value:Boolean):void;
}
}
