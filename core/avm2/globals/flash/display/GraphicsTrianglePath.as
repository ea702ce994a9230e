package flash.display {

public final class GraphicsTrianglePath implements IGraphicsPath, IGraphicsData {
    [Slot(1)]
    private var _culling:String;
    [Slot(2)]
    public var indices:Vector.<int>;
    [Slot(3)]
    public var uvtData:Vector.<Number>;
    [Slot(4)]
    public var vertices:Vector.<Number>;

    public function GraphicsTrianglePath(vertices:Vector.<Number> = null, indices:Vector.<int> = null,
                                         uvtData:Vector.<Number> = null, culling:String = "none") {
        super();
        this.vertices = vertices;
        this.indices = indices;
        this.uvtData = uvtData;
        this._culling = culling;
    }

    public function get culling():String {
        return this._culling;
    }

    public function set culling(value:String):void {
        this._culling = value;
    }
}
}
