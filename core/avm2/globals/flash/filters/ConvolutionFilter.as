package flash.filters {

public class ConvolutionFilter extends BitmapFilter {
    [Slot(1)]
    public var alpha:Number;
    [Slot(2)]
    public var bias:Number;
    [Slot(3)]
    public var clamp:Boolean;
    [Slot(4)]
    public var color:uint;
    [Slot(5)]
    public var divisor:Number;
    [Slot(6)]
    public var matrix:Array;
    [Slot(7)]
    public var matrixX:Number;
    [Slot(8)]
    public var matrixY:Number;
    [Slot(9)]
    public var preserveAlpha:Boolean;

    public function ConvolutionFilter(matrixX:Number = 0, matrixY:Number = 0, matrix:Array = null, divisor:Number = 1,
                                      bias:Number = 0, preserveAlpha:Boolean = true, clamp:Boolean = true,
                                      color:uint = 0, alpha:Number = 0) {
        super();
        this.matrixX = matrixX;
        this.matrixY = matrixY;
        this.matrix = matrix;
        this.divisor = divisor;
        this.bias = bias;
        this.preserveAlpha = preserveAlpha;
        this.clamp = clamp;
        this.color = color;
        this.alpha = alpha;
    }

    override public function clone():BitmapFilter {
        return new ConvolutionFilter(this.matrixX, this.matrixY, this.matrix, this.divisor, this.bias,
                                     this.preserveAlpha, this.clamp, this.color, this.alpha);
    }
}
}
