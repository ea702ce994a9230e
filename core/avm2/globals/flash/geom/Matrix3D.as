// A 4x4 transformation: sixteen single-precision numbers, column after
// column, held by the object itself (matrix3d.cpp).
package flash.geom {

import __vindle__.stub_method;

[Native(instance="globals::flash::geom::matrix3d::matrix3d_allocator")]
public class Matrix3D {
    public function Matrix3D(v:Vector.<Number> = null) {
        super();
        this.rawData = v;
    }

    [Native]
    public native function get rawData():Vector.<Number>;

    [Native]
    public native function set rawData(value:Vector.<Number>):void;

    [Native]
    public native function get position():Vector3D;

    [Native]
    public native function set position(value:Vector3D):void;

    [Native]
    public native function get determinant():Number;

    [Native]
    public native function identity():void;

    [Native]
    public native function transpose():void;

    [Native]
    public native function invert():Boolean;

    [Native]
    public native function append(lhs:Matrix3D):void;

    [Native]
    public native function appendTranslation(x:Number, y:Number, z:Number):void;

    [Native]
    public native function appendScale(xScale:Number, yScale:Number, zScale:Number):void;

    [Native]
    public native function appendRotation(degrees:Number, axis:Vector3D, pivotPoint:Vector3D = null):void;

    [Native]
    public native function prepend(rhs:Matrix3D):void;

    [Native]
    public native function prependTranslation(x:Number, y:Number, z:Number):void;

    [Native]
    public native function prependScale(xScale:Number, yScale:Number, zScale:Number):void;

    public function prependRotation(degrees:Number, axis:Vector3D, pivotPoint:Vector3D = null):void {
        var rotation:Matrix3D = new Matrix3D();
        rotation.appendRotation(degrees, axis, pivotPoint);
        this.prepend(rotation);
    }

    [Native]
    public native function deltaTransformVector(v:Vector3D):Vector3D;

    [Native]
    public native function transformVector(v:Vector3D):Vector3D;

    [Native]
    public native function transformVectors(vin:Vector.<Number>, vout:Vector.<Number>):void;

    [Native]
    public native function decompose(orientationStyle:String = "eulerAngles"):Vector.<Vector3D>;

    [Native]
    public native function recompose(components:Vector.<Vector3D>, orientationStyle:String = "eulerAngles"):Boolean;

    [Native]
    public native function copyRowFrom(row:uint, vector3D:Vector3D):void;

    [Native]
    public native function copyRowTo(row:uint, vector3D:Vector3D):void;

    [Native]
    public native function copyColumnFrom(column:uint, vector3D:Vector3D):void;

    [Native]
    public native function copyColumnTo(column:uint, vector3D:Vector3D):void;

    [Native]
    public native function copyRawDataFrom(vector:Vector.<Number>, index:uint = 0, transpose:Boolean = false):void;

    [Native]
    public native function copyRawDataTo(vector:Vector.<Number>, index:uint = 0, transpose:Boolean = false):void;

    [Native]
    public native function copyFrom(sourceMatrix3D:Matrix3D):void;

    [Native]
    public native function copyToMatrix3D(dest:Matrix3D):void;

    [Native]
    public native function clone():Matrix3D;

    public function pointAt(pos:Vector3D, at:Vector3D = null, up:Vector3D = null):void {
        stub_method("flash.geom.Matrix3D", "pointAt");
    }

    public function interpolateTo(toMat:Matrix3D, percent:Number):void {
        if (toMat == null) {
            throw new TypeError("Error #2007: Parameter toMat must be non-null.", 2007);
        }
        this.rawData = Matrix3D.interpolate(this, toMat, percent).rawData;
    }

    public static function interpolate(thisMat:Matrix3D, toMat:Matrix3D, percent:Number):Matrix3D {
        if (thisMat == null) {
            throw new TypeError("Error #2007: Parameter fromMat must be non-null.", 2007);
        }
        if (toMat == null) {
            throw new TypeError("Error #2007: Parameter toMat must be non-null.", 2007);
        }
        var a:Vector.<Number> = thisMat.rawData;
        var b:Vector.<Number> = toMat.rawData;
        var p:Number = percent;
        var qa:Vector3D = Matrix3D.quaternionOf(a);
        var qb:Vector3D = Matrix3D.quaternionOf(b);
        var translation:Vector3D = new Vector3D(a[12] + (b[12] - a[12]) * p, a[13] + (b[13] - a[13]) * p,
                                                a[14] + (b[14] - a[14]) * p, 0);
        var d:Number = qa.x * qb.x + qa.y * qb.y + qa.z * qb.z + qa.w * qb.w;
        if (d < 0) {
            d = -d;
            qb.x = -qb.x;
            qb.y = -qb.y;
            qb.z = -qb.z;
            qb.w = -qb.w;
        }
        var w1:Number;
        var w2:Number;
        if (d > 0.9995) {
            w1 = 1 - p;
            w2 = p;
        } else {
            var theta:Number = Math.acos(d);
            var s:Number = Math.sin(theta);
            w1 = Math.sin((1 - p) * theta) / s;
            w2 = Math.sin(p * theta) / s;
        }
        var q:Vector3D = new Vector3D(w1 * qa.x + w2 * qb.x, w1 * qa.y + w2 * qb.y, w1 * qa.z + w2 * qb.z,
                                      w1 * qa.w + w2 * qb.w);
        var len:Number = Math.sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
        if (len == 0) {
            q = new Vector3D(0, 0, 0, 1);
        } else {
            q = new Vector3D(q.x / len, q.y / len, q.z / len, q.w / len);
        }
        var components:Vector.<Vector3D> = new Vector.<Vector3D>();
        components.push(translation);
        components.push(q);
        components.push(new Vector3D(1, 1, 1));
        var result:Matrix3D = new Matrix3D();
        result.recompose(components, "quaternion");
        return result;
    }

    private static function quaternionOf(raw:Vector.<Number>):Vector3D {
        var r0:Number = raw[0];
        var r1:Number = raw[1];
        var r2:Number = raw[2];
        var r4:Number = raw[4];
        var r5:Number = raw[5];
        var r6:Number = raw[6];
        var r8:Number = raw[8];
        var r9:Number = raw[9];
        var r10:Number = raw[10];
        var tr:Number = r0 + r5 + r10;
        var s:Number;
        var x:Number;
        var y:Number;
        var z:Number;
        var w:Number;
        if (tr > 0) {
            s = Math.sqrt(tr + 1) * 2;
            w = 0.25 * s;
            x = (r6 - r9) / s;
            y = (r8 - r2) / s;
            z = (r1 - r4) / s;
        } else if (r0 > r5 && r0 > r10) {
            s = Math.sqrt(1 + r0 - r5 - r10) * 2;
            w = (r6 - r9) / s;
            x = 0.25 * s;
            y = (r4 + r1) / s;
            z = (r8 + r2) / s;
        } else if (r5 > r10) {
            s = Math.sqrt(1 + r5 - r0 - r10) * 2;
            w = (r8 - r2) / s;
            x = (r4 + r1) / s;
            y = 0.25 * s;
            z = (r9 + r6) / s;
        } else {
            s = Math.sqrt(1 + r10 - r0 - r5) * 2;
            w = (r1 - r4) / s;
            x = (r8 + r2) / s;
            y = (r9 + r6) / s;
            z = 0.25 * s;
        }
        var len:Number = Math.sqrt(x * x + y * y + z * z + w * w);
        if (len == 0) {
            return new Vector3D(0, 0, 0, 1);
        }
        return new Vector3D(x / len, y / len, z / len, w / len);
    }
}
}
