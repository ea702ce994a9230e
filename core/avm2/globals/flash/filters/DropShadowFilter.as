package flash.filters {

public final class DropShadowFilter extends BitmapFilter {
    [Slot(1)]
    public var alpha:Number;
    [Slot(2)]
    public var angle:Number;
    [Slot(3)]
    public var blurX:Number;
    [Slot(4)]
    public var blurY:Number;
    [Slot(5)]
    public var color:uint;
    [Slot(6)]
    public var distance:Number;
    [Slot(7)]
    public var hideObject:Boolean;
    [Slot(8)]
    public var inner:Boolean;
    [Slot(9)]
    public var knockout:Boolean;
    [Slot(10)]
    public var quality:int;
    [Slot(11)]
    public var strength:Number;

    public function DropShadowFilter(distance:Number = 4, angle:Number = 45, color:uint = 0, alpha:Number = 1,
                                     blurX:Number = 4, blurY:Number = 4, strength:Number = 1, quality:int = 1,
                                     inner:Boolean = false, knockout:Boolean = false, hideObject:Boolean = false) {
        super();
        this.distance = distance;
        this.angle = angle;
        this.color = color;
        this.alpha = alpha;
        this.blurX = blurX;
        this.blurY = blurY;
        this.strength = strength;
        this.quality = quality;
        this.inner = inner;
        this.knockout = knockout;
        this.hideObject = hideObject;
    }

    override public function clone():BitmapFilter {
        return new DropShadowFilter(this.distance, this.angle, this.color, this.alpha, this.blurX, this.blurY,
                                    this.strength, this.quality, this.inner, this.knockout, this.hideObject);
    }
}
}
