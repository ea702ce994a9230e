package flash.display {

import flash.geom.Matrix;

public final class GraphicsBitmapFill implements IGraphicsFill, IGraphicsData {
    [Slot(1)]
    public var bitmapData:BitmapData;
    [Slot(2)]
    public var matrix:Matrix;
    [Slot(3)]
    public var repeat:Boolean;
    [Slot(4)]
    public var smooth:Boolean;

    public function GraphicsBitmapFill(bitmapData:BitmapData = null, matrix:Matrix = null, repeat:Boolean = true,
                                       smooth:Boolean = false) {
        super();
        this.bitmapData = bitmapData;
        this.matrix = matrix;
        this.repeat = repeat;
        this.smooth = smooth;
    }
}
}
