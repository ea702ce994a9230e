package flash.geom {

public class Matrix3D {
    public function Matrix3D(v:Vector.<Number> = null) {
        super();
        this.rawData = v;
    }

    public native function get rawData():Vector.<Number>;

    public native function set rawData(value:Vector.<Number>):void;
}
}
