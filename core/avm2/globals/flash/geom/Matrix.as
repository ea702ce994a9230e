package flash.geom {

public class Matrix {
    [Slot(1)]
    public var a:Number;
    [Slot(2)]
    public var b:Number;
    [Slot(3)]
    public var c:Number;
    [Slot(4)]
    public var d:Number;
    [Slot(5)]
    public var tx:Number;
    [Slot(6)]
    public var ty:Number;

    public function Matrix(a:Number = 1, b:Number = 0, c:Number = 0, d:Number = 1, tx:Number = 0, ty:Number = 0) {
        super();
        this.a = a;
        this.b = b;
        this.c = c;
        this.d = d;
        this.tx = tx;
        this.ty = ty;
    }

    public function clone():Matrix {
        return new Matrix(this.a, this.b, this.c, this.d, this.tx, this.ty);
    }

    // Applies m after this matrix.
    public function concat(m:Matrix):void {
        var na:Number = m.a * this.a + m.c * this.b;
        var nb:Number = m.b * this.a + m.d * this.b;
        var nc:Number = m.a * this.c + m.c * this.d;
        var nd:Number = m.b * this.c + m.d * this.d;
        var ntx:Number = m.a * this.tx + m.c * this.ty + m.tx;
        var nty:Number = m.b * this.tx + m.d * this.ty + m.ty;
        this.a = na;
        this.b = nb;
        this.c = nc;
        this.d = nd;
        this.tx = ntx;
        this.ty = nty;
    }

    public function copyFrom(sourceMatrix:Matrix):void {
        this.a = sourceMatrix.a;
        this.b = sourceMatrix.b;
        this.c = sourceMatrix.c;
        this.d = sourceMatrix.d;
        this.tx = sourceMatrix.tx;
        this.ty = sourceMatrix.ty;
    }

    public function copyRowFrom(row:uint, vector3D:Vector3D):void {
        if (row == 0) {
            this.a = vector3D.x;
            this.c = vector3D.y;
            this.tx = vector3D.z;
        } else if (row == 1) {
            this.b = vector3D.x;
            this.d = vector3D.y;
            this.ty = vector3D.z;
        }
    }

    public function copyRowTo(row:uint, vector3D:Vector3D):void {
        if (row == 0) {
            vector3D.x = this.a;
            vector3D.y = this.c;
            vector3D.z = this.tx;
        } else if (row == 1) {
            vector3D.x = this.b;
            vector3D.y = this.d;
            vector3D.z = this.ty;
        } else if (row == 2) {
            vector3D.x = 0;
            vector3D.y = 0;
            vector3D.z = 1;
        }
    }

    // Writes a row, exactly as copyRowFrom does.
    public function copyColumnFrom(column:uint, vector3D:Vector3D):void {
        this.copyRowFrom(column, vector3D);
    }

    public function copyColumnTo(column:uint, vector3D:Vector3D):void {
        if (column == 0) {
            vector3D.x = this.a;
            vector3D.y = this.b;
            vector3D.z = 0;
        } else if (column == 1) {
            vector3D.x = this.c;
            vector3D.y = this.d;
            vector3D.z = 0;
        } else if (column == 2) {
            vector3D.x = this.tx;
            vector3D.y = this.ty;
            vector3D.z = 1;
        }
    }

    public function createBox(scaleX:Number, scaleY:Number, rotation:Number = 0, tx:Number = 0, ty:Number = 0):void {
        this.identity();
        this.rotate(rotation);
        this.scale(scaleX, scaleY);
        this.translate(tx, ty);
    }

    public function createGradientBox(width:Number, height:Number, rotation:Number = 0, tx:Number = 0,
                                      ty:Number = 0):void {
        this.createBox(width / 1638.4, height / 1638.4, rotation, tx + width / 2, ty + height / 2);
    }

    public function deltaTransformPoint(point:Point):Point {
        return new Point(this.a * point.x + this.c * point.y, this.b * point.x + this.d * point.y);
    }

    public function transformPoint(point:Point):Point {
        return new Point(this.a * point.x + this.c * point.y + this.tx,
                         this.b * point.x + this.d * point.y + this.ty);
    }

    public function identity():void {
        this.a = 1;
        this.b = 0;
        this.c = 0;
        this.d = 1;
        this.tx = 0;
        this.ty = 0;
    }

    // A singular matrix gives infinities or NaN; there is no test for it.
    public function invert():void {
        var det:Number = this.a * this.d - this.c * this.b;
        var ntx:Number = (this.d * this.tx - this.c * this.ty) / -det;
        var nty:Number = (this.b * this.tx - this.a * this.ty) / det;
        var na:Number = this.d / det;
        var nb:Number = this.b / -det;
        var nc:Number = this.c / -det;
        var nd:Number = this.a / det;
        this.a = na;
        this.b = nb;
        this.c = nc;
        this.d = nd;
        this.tx = ntx;
        this.ty = nty;
    }

    public function rotate(angle:Number):void {
        var s:Number = Math.sin(angle);
        var k:Number = Math.cos(angle);
        var na:Number = k * this.a - s * this.b;
        var nb:Number = s * this.a + k * this.b;
        var nc:Number = k * this.c - s * this.d;
        var nd:Number = s * this.c + k * this.d;
        var ntx:Number = k * this.tx - s * this.ty;
        var nty:Number = s * this.tx + k * this.ty;
        this.a = na;
        this.b = nb;
        this.c = nc;
        this.d = nd;
        this.tx = ntx;
        this.ty = nty;
    }

    public function scale(sx:Number, sy:Number):void {
        this.a = this.a * sx;
        this.c = this.c * sx;
        this.tx = this.tx * sx;
        this.b = this.b * sy;
        this.d = this.d * sy;
        this.ty = this.ty * sy;
    }

    public function translate(dx:Number, dy:Number):void {
        this.tx = this.tx + dx;
        this.ty = this.ty + dy;
    }

    public function setTo(aa:Number, ba:Number, ca:Number, da:Number, txa:Number, tya:Number):void {
        this.a = aa;
        this.b = ba;
        this.c = ca;
        this.d = da;
        this.tx = txa;
        this.ty = tya;
    }

    public function toString():String {
        return "(a=" + this.a + ", b=" + this.b + ", c=" + this.c + ", d=" + this.d + ", tx=" + this.tx + ", ty=" +
               this.ty + ")";
    }
}
}
