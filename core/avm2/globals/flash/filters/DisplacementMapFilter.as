package flash.filters {

import flash.display.BitmapData;
import flash.geom.Point;

public final class DisplacementMapFilter extends BitmapFilter {
    [Slot(1)]
    public var alpha:Number;
    [Slot(2)]
    public var color:uint;
    [Slot(3)]
    public var componentX:uint;
    [Slot(4)]
    public var componentY:uint;
    [Slot(5)]
    public var mapBitmap:BitmapData;
    [Slot(6)]
    public var mapPoint:Point;
    [Slot(7)]
    public var mode:String;
    [Slot(8)]
    public var scaleX:Number;
    [Slot(9)]
    public var scaleY:Number;

    public function DisplacementMapFilter(mapBitmap:BitmapData = null, mapPoint:Point = null, componentX:uint = 0,
                                          componentY:uint = 0, scaleX:Number = 0, scaleY:Number = 0,
                                          mode:String = "wrap", color:uint = 0, alpha:Number = 0) {
        super();
        this.mapBitmap = mapBitmap;
        this.mapPoint = mapPoint;
        this.componentX = componentX;
        this.componentY = componentY;
        this.scaleX = scaleX;
        this.scaleY = scaleY;
        this.mode = mode;
        this.color = color;
        this.alpha = alpha;
    }

    override public function clone():BitmapFilter {
        return new DisplacementMapFilter(this.mapBitmap.clone(), this.mapPoint.clone(), this.componentX,
                                         this.componentY, this.scaleX, this.scaleY, this.mode, this.color,
                                         this.alpha);
    }
}
}
