package flash.geom {

import flash.display.DisplayObject;

public class PerspectiveProjection {
    [Slot(1)]
    private var displayObject:DisplayObject = null;
    [Slot(2)]
    private var fov:Number = 55;
    [Slot(3)]
    private var center:Point;

    public function PerspectiveProjection() {
        this.center = new Point(250, 250);
        super();
    }

    [Native]
    public native function get fieldOfView():Number;

    [Native]
    public native function set fieldOfView(value:Number):void;

    [Native]
    public native function get focalLength():Number;

    [Native]
    public native function set focalLength(value:Number):void;

    [Native]
    public native function get projectionCenter():Point;

    [Native]
    public native function set projectionCenter(value:Point):*;

    [Native]
    public native function toMatrix3D():Matrix3D;
}
}
