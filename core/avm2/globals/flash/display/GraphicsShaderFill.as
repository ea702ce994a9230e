package flash.display {

import flash.geom.Matrix;

public final class GraphicsShaderFill implements IGraphicsFill, IGraphicsData {
    [Slot(1)]
    public var shader:Shader;
    [Slot(2)]
    public var matrix:Matrix;

    public function GraphicsShaderFill(shader:Shader = null, matrix:Matrix = null) {
        super();
        this.shader = shader;
        this.matrix = matrix;
    }
}
}
