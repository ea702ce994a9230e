package flash.filters {

public final class GlowFilter extends BitmapFilter {
    [Slot(1)]
    public var alpha:Number;
    [Slot(2)]
    public var blurX:Number;
    [Slot(3)]
    public var blurY:Number;
    [Slot(4)]
    public var color:uint;
    [Slot(5)]
    public var inner:Boolean;
    [Slot(6)]
    public var knockout:Boolean;
    [Slot(7)]
    public var quality:int;
    [Slot(8)]
    public var strength:Number;

    public function GlowFilter(color:uint = 0xFF0000, alpha:Number = 1, blurX:Number = 6, blurY:Number = 6,
                               strength:Number = 2, quality:int = 1, inner:Boolean = false,
                               knockout:Boolean = false) {
        super();
        this.color = color;
        this.alpha = alpha;
        this.blurX = blurX;
        this.blurY = blurY;
        this.strength = strength;
        this.quality = quality;
        this.inner = inner;
        this.knockout = knockout;
    }

    override public function clone():BitmapFilter {
        return new GlowFilter(this.color, this.alpha, this.blurX, this.blurY, this.strength, this.quality, this.inner,
                              this.knockout);
    }
}
}
