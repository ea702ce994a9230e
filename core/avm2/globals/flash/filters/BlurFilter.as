package flash.filters {

public final class BlurFilter extends BitmapFilter {
    [Slot(1)]
    public var blurX:Number;
    [Slot(2)]
    public var blurY:Number;
    [Slot(3)]
    public var quality:int;

    public function BlurFilter(blurX:Number = 4, blurY:Number = 4, quality:int = 1) {
        super();
        this.blurX = blurX;
        this.blurY = blurY;
        this.quality = quality;
    }

    override public function clone():BitmapFilter {
        return new BlurFilter(this.blurX, this.blurY, this.quality);
    }
}
}
