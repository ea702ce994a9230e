package flash.geom {

[Native(instance="abstract_class_allocator")]
public class Utils3D {
    public function Utils3D() {
        super();
    }

    public static function projectVector(m:Matrix3D, v:Vector3D):Vector3D {
        var r:Vector3D = m.transformVector(v);
        r.x /= r.w;
        r.y /= r.w;
        r.z /= r.w;
        return r;
    }

    public static function projectVectors(m:Matrix3D, verts:Vector.<Number>, projectedVerts:Vector.<Number>,
                                          uvts:Vector.<Number>):void {
        var raw:Vector.<Number> = m.rawData;
        if (uvts.length < verts.length) {
            uvts.length = verts.length;
        }
        if (projectedVerts.length < verts.length / 3 * 2) {
            projectedVerts.length = verts.length / 3 * 2;
        }
        var i:int = 0;
        var j:int = 0;
        while (i + 2 < verts.length) {
            var x:Number = verts[i];
            var y:Number = verts[i + 1];
            var z:Number = verts[i + 2];
            var tx:Number = x * raw[0] + y * raw[4] + z * raw[8] + 1 * raw[12];
            var ty:Number = x * raw[1] + y * raw[5] + z * raw[9] + 1 * raw[13];
            var tw:Number = x * raw[3] + y * raw[7] + z * raw[11] + 1 * raw[15];
            projectedVerts[j] = tx / tw;
            projectedVerts[j + 1] = ty / tw;
            uvts[i + 2] = 1 / tw;
            i += 3;
            j += 2;
        }
    }
}
}
