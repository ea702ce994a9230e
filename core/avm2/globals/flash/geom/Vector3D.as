package flash.geom {

public class Vector3D {
    // Made through the class object itself: the class initializer runs before
    // the class's name is bound in its script.
    public static const X_AXIS:Vector3D = new this(1, 0, 0);
    public static const Y_AXIS:Vector3D = new this(0, 1, 0);
    public static const Z_AXIS:Vector3D = new this(0, 0, 1);

    [Slot(1)]
    public var w:Number;
    [Slot(2)]
    public var x:Number;
    [Slot(3)]
    public var y:Number;
    [Slot(4)]
    public var z:Number;

    public function Vector3D(x:Number = 0, y:Number = 0, z:Number = 0, w:Number = 0) {
        super();
        this.x = x;
        this.y = y;
        this.z = z;
        this.w = w;
    }

    public function get length():Number {
        return Math.sqrt(this.lengthSquared);
    }

    public function get lengthSquared():Number {
        return this.x * this.x + this.y * this.y + this.z * this.z;
    }

    public function toString():String {
        return "Vector3D(" + this.x + ", " + this.y + ", " + this.z + ")";
    }

    public function add(a:Vector3D):Vector3D {
        return new Vector3D(this.x + a.x, this.y + a.y, this.z + a.z);
    }
}
}
