package flash.geom {

import flash.display.DisplayObject;

public class Transform {
    [Slot(1)]
    private var displayObject:DisplayObject;

    public function Transform(displayObject:DisplayObject) {
        super();
        this.displayObject = displayObject;
    }

    [Native]
    public native function get colorTransform():ColorTransform;

    [Native]
    public native function set colorTransform(value:ColorTransform):void;

    [Native]
    public native function get matrix():Matrix;

    [Native]
    public native function set matrix(value:Matrix):void;

    [Native]
    public native function get concatenatedColorTransform():ColorTransform;

    [Native]
    public native function get concatenatedMatrix():Matrix;

    [Native]
    public native function get pixelBounds():Rectangle;

    [Native]
    public native function get matrix3D():Matrix3D;

    [Native]
    public native function set matrix3D(value:Matrix3D):*;

    [Native]
    public native function get perspectiveProjection():PerspectiveProjection;

    [Native]
    public native function set perspectiveProjection(value:PerspectiveProjection):void;

    [Native]
    public native function getRelativeMatrix3D(relativeTo:DisplayObject):Matrix3D;
}
}
