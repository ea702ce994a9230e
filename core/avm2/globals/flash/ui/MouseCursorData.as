package flash.ui {

import flash.display.BitmapData;
import flash.geom.Point;

public final class MouseCursorData {
    private var _data:Vector.<BitmapData>;
    private var _frameRate:Number;
    private var _hotSpot:Point;

    public function MouseCursorData() {
        this._hotSpot = new Point(0, 0);
        super();
    }
}
}
