package flash.filters {

public final class BevelFilter extends BitmapFilter {
    [Slot(1)]
    public var angle:Number;
    [Slot(2)]
    public var blurX:Number;
    [Slot(3)]
    public var blurY:Number;
    [Slot(4)]
    public var distance:Number;
    [Slot(5)]
    public var highlightAlpha:Number;
    [Slot(6)]
    public var highlightColor:uint;
    [Slot(7)]
    public var knockout:Boolean;
    [Slot(8)]
    public var quality:int;
    [Slot(9)]
    public var shadowAlpha:Number;
    [Slot(10)]
    public var shadowColor:uint;
    [Slot(11)]
    public var strength:Number;
    [Slot(12)]
    public var type:String;

    public function BevelFilter(distance:Number = 4, angle:Number = 45, highlightColor:uint = 0xFFFFFF,
                                highlightAlpha:Number = 1, shadowColor:uint = 0, shadowAlpha:Number = 1,
                                blurX:Number = 4, blurY:Number = 4, strength:Number = 1, quality:int = 1,
                                type:String = "inner", knockout:Boolean = false) {
        super();
        this.distance = distance;
        this.angle = angle;
        this.highlightColor = highlightColor;
        this.highlightAlpha = highlightAlpha;
        this.shadowColor = shadowColor;
        this.shadowAlpha = shadowAlpha;
        this.blurX = blurX;
        this.blurY = blurY;
        this.strength = strength;
        this.quality = quality;
        this.type = type;
        this.knockout = knockout;
    }

    override public function clone():BitmapFilter {
        return new BevelFilter(this.distance, this.angle, this.highlightColor, this.highlightAlpha, this.shadowColor,
                               this.shadowAlpha, this.blurX, this.blurY, this.strength, this.quality, this.type,
                               this.knockout);
    }
}
}
