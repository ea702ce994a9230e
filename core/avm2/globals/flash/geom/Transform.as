package flash.geom {

import flash.display.DisplayObject;

public class Transform {
    [Slot(1)]
    private var displayObject:DisplayObject;

    public function Transform(displayObject:DisplayObject) {
        super();
        this.displayObject = displayObject;
    }

    public native function get colorTransform():ColorTransform;

    public native function set colorTransform(value:ColorTransform):void;

    public native function get matrix():Matrix;

    public native function set matrix(value:Matrix):void;

    public native function get concatenatedColorTransform():ColorTransform;

    public native function get concatenatedMatrix():Matrix;

    public native function get pixelBounds():Rectangle;

    public native function get matrix3D():Matrix3D;

    public native function set matrix3D(value:Matrix3D):*;

    public native function get perspectiveProjection():PerspectiveProjection;

    public native function set perspectiveProjection(value:PerspectiveProjection):void;

    public native function getRelativeMatrix3D(relativeTo:DisplayObject):Matrix3D;
}
}
