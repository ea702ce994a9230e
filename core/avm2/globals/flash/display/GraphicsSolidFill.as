package flash.display {

public final class GraphicsSolidFill implements IGraphicsFill, IGraphicsData {
    [Slot(1)]
    public var alpha:Number = 1.0;
    [Slot(2)]
    public var color:uint = 0;

    public function GraphicsSolidFill(color:uint = 0, alpha:Number = 1.0) {
        super();
        this.color = color;
        this.alpha = alpha;
    }
}
}
