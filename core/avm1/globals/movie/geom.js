// The globals movie, part 4: flash.geom.Rectangle, Point and Matrix. Every
// operation is an ordinary script operation, so operands convert as scripts
// convert them (a string side concatenates, an undefined one gives NaN).

flash.geom.Rectangle = function (x, y, width, height) {
    if (arguments.length === 0) {
        this.setEmpty();
    } else {
        this.x = x;
        this.y = y;
        this.width = width;
        this.height = height;
    }
};
o = flash.geom.Rectangle.prototype;
o.clone = function () {
    return new flash.geom.Rectangle(this.x, this.y, this.width, this.height);
};
o.setEmpty = function () {
    this.height = 0;
    this.width = 0;
    this.y = 0;
    this.x = 0;
};
o.isEmpty = function () {
    // A NaN side counts as empty.
    return !(this.width > 0) || !(this.height > 0);
};
o.addProperty("left", function () {
    return this.x;
}, function (v) {
    this.width = this.width + (this.x - v);
    this.x = v;
});
o.addProperty("right", function () {
    return this.x + this.width;
}, function (v) {
    this.width = v - this.x;
});
o.addProperty("top", function () {
    return this.y;
}, function (v) {
    this.height = this.height + (this.y - v);
    this.y = v;
});
o.addProperty("bottom", function () {
    return this.y + this.height;
}, function (v) {
    this.height = v - this.y;
});
o.addProperty("topLeft", function () {
    return new flash.geom.Point(this.x, this.y);
}, function (p) {
    this.width = this.width + (this.x - p.x);
    this.height = this.height + (this.y - p.y);
    this.x = p.x;
    this.y = p.y;
});
o.addProperty("bottomRight", function () {
    return new flash.geom.Point(this.x + this.width, this.y + this.height);
}, function (p) {
    this.width = p.x - this.x;
    this.height = p.y - this.y;
});
o.addProperty("size", function () {
    return new flash.geom.Point(this.width, this.height);
}, function (p) {
    this.width = p.x;
    this.height = p.y;
});
o.inflate = function (dx, dy) {
    this.x = this.x - dx;
    this.width = this.width + dx * 2;
    this.y = this.y - dy;
    this.height = this.height + dy * 2;
};
o.inflatePoint = function (p) {
    this.x = this.x - p.x;
    this.width = this.width + p.x * 2;
    this.y = this.y - p.y;
    this.height = this.height + p.y * 2;
};
o.offset = function (dx, dy) {
    this.x = this.x + dx;
    this.y = this.y + dy;
};
o.offsetPoint = function (p) {
    this.x = this.x + p.x;
    this.y = this.y + p.y;
};
o.contains = function (px, py) {
    return !(px < this.x) && px < this.x + this.width && !(py < this.y) && py < this.y + this.height;
};
o.containsPoint = function (p) {
    return !(p.x < this.x) && p.x < this.x + this.width && !(p.y < this.y) && p.y < this.y + this.height;
};
o.containsRectangle = function (r) {
    var rr = r.x + r.width;
    var rb = r.y + r.height;
    var tr = this.x + this.width;
    var tb = this.y + this.height;
    return !(r.x < this.x) && r.x < tr && !(r.y < this.y) && r.y < tb && rr > this.x && !(rr > tr) && rb > this.y &&
           !(rb > tb);
};
o.intersection = function (r) {
    var result = new flash.geom.Rectangle();
    if (this.isEmpty() || r.isEmpty()) {
        result.setEmpty();
        return result;
    }
    result.x = Math.max(this.x, r.x);
    result.y = Math.max(this.y, r.y);
    result.width = Math.min(this.x + this.width, r.x + r.width) - result.x;
    result.height = Math.min(this.y + this.height, r.y + r.height) - result.y;
    if (!(result.width > 0) || !(result.height > 0)) {
        result.setEmpty();
    }
    return result;
};
o.intersects = function (r) {
    return !this.intersection(r).isEmpty();
};
o.union = function (r) {
    if (this.isEmpty()) {
        return r.clone();
    }
    if (r.isEmpty()) {
        return this.clone();
    }
    var result = new flash.geom.Rectangle();
    result.x = Math.min(this.x, r.x);
    result.y = Math.min(this.y, r.y);
    result.width = Math.max(this.x + this.width, r.x + r.width) - result.x;
    result.height = Math.max(this.y + this.height, r.y + r.height) - result.y;
    return result;
};
o.equals = function (r) {
    return r instanceof flash.geom.Rectangle && r.x == this.x && r.y == this.y && r.width == this.width &&
           r.height == this.height;
};
o.toString = function () {
    return "(x=" + this.x + ", y=" + this.y + ", w=" + this.width + ", h=" + this.height + ")";
};

flash.geom.Point = function (x, y) {
    if (arguments.length === 0) {
        this.y = 0;
        this.x = 0;
    } else {
        this.x = x;
        this.y = y;
    }
};
o = flash.geom.Point;
o.distance = function (p1, p2) {
    return p1.subtract(p2).length;
};
o.polar = function (len, angle) {
    return new flash.geom.Point(len * Math.cos(angle), len * Math.sin(angle));
};
o.interpolate = function (p1, p2, f) {
    return new flash.geom.Point(p2.x + (p1.x - p2.x) * f, p2.y + (p1.y - p2.y) * f);
};
o = flash.geom.Point.prototype;
o.addProperty("length", function () {
    return Math.sqrt(this.x * this.x + this.y * this.y);
}, function () {});
o.clone = function () {
    return new flash.geom.Point(this.x, this.y);
};
o.offset = function (dx, dy) {
    this.x = this.x + dx;
    this.y = this.y + dy;
};
o.equals = function (p) {
    return p instanceof flash.geom.Point && p.x == this.x && p.y == this.y;
};
o.subtract = function (v) {
    return new flash.geom.Point(this.x - v.x, this.y - v.y);
};
o.add = function (v) {
    return new flash.geom.Point(this.x + v.x, this.y + v.y);
};
o.normalize = function (len) {
    if (this.length > 0) {
        var f = len / this.length;
        this.x = this.x * f;
        this.y = this.y * f;
    }
};
o.toString = function () {
    return "(x=" + this.x + ", y=" + this.y + ")";
};

flash.geom.Matrix = function (a, b, c, d, tx, ty) {
    if (arguments.length === 0) {
        this.identity();
    } else {
        this.a = a;
        this.b = b;
        this.c = c;
        this.d = d;
        this.tx = tx;
        this.ty = ty;
    }
};
o = flash.geom.Matrix.prototype;
o.identity = function () {
    this.d = 1;
    this.a = 1;
    this.c = 0;
    this.b = 0;
    this.ty = 0;
    this.tx = 0;
};
o.concat = function (m) {
    var a = this.a * m.a;
    var d = this.d * m.d;
    var b = 0;
    var c = 0;
    var tx = this.tx * m.a + m.tx;
    var ty = this.ty * m.d + m.ty;
    if (this.b != 0 || this.c != 0 || m.b != 0 || m.c != 0) {
        a = a + this.b * m.c;
        d = d + this.c * m.b;
        b = b + (this.a * m.b + this.b * m.d);
        c = c + (this.c * m.a + this.d * m.c);
        tx = tx + this.ty * m.c;
        ty = ty + this.tx * m.b;
    }
    this.a = a;
    this.b = b;
    this.c = c;
    this.d = d;
    this.tx = tx;
    this.ty = ty;
};
o.invert = function () {
    if (this.b == 0 && this.c == 0) {
        this.a = 1 / this.a;
        this.d = 1 / this.d;
        this.c = 0;
        this.b = 0;
        this.tx = -this.a * this.tx;
        this.ty = -this.d * this.ty;
    } else {
        var a = this.a;
        var b = this.b;
        var c = this.c;
        var d = this.d;
        var det = a * d - b * c;
        if (det === 0) {
            this.identity();
        } else {
            var k = 1 / det;
            this.a = d * k;
            this.b = -b * k;
            this.c = -c * k;
            this.d = a * k;
            var p = this.deltaTransformPoint(new flash.geom.Point(this.tx, this.ty));
            this.tx = -p.x;
            this.ty = -p.y;
        }
    }
};
o.createBox = function (scaleX, scaleY, rotation, tx, ty) {
    if (arguments.length < 4) {
        tx = 0;
    }
    if (arguments.length < 5) {
        ty = 0;
    }
    this.identity();
    this.rotate(rotation);
    this.scale(scaleX, scaleY);
    this.tx = tx;
    this.ty = ty;
};
o.createGradientBox = function (width, height, rotation, tx, ty) {
    if (arguments.length < 3) {
        rotation = 0;
    }
    if (arguments.length < 4) {
        tx = 0;
    }
    if (arguments.length < 5) {
        ty = 0;
    }
    this.createBox(width / 1638.4, height / 1638.4, rotation, tx + width / 2, ty + height / 2);
};
o.clone = function () {
    return new flash.geom.Matrix(this.a, this.b, this.c, this.d, this.tx, this.ty);
};
o.rotate = function (angle) {
    var cos = Math.cos(angle);
    var sin = Math.sin(angle);
    this.concat(new flash.geom.Matrix(cos, sin, -sin, cos, 0, 0));
};
o.translate = function (dx, dy) {
    this.tx = this.tx + dx;
    this.ty = this.ty + dy;
};
o.scale = function (sx, sy) {
    this.concat(new flash.geom.Matrix(sx, 0, 0, sy, 0, 0));
};
o.deltaTransformPoint = function (p) {
    return new flash.geom.Point(this.a * p.x + this.c * p.y, this.d * p.y + this.b * p.x);
};
o.transformPoint = function (p) {
    return new flash.geom.Point(this.a * p.x + this.c * p.y + this.tx, this.d * p.y + this.b * p.x + this.ty);
};
o.toString = function () {
    return "(a=" + this.a + ", b=" + this.b + ", c=" + this.c + ", d=" + this.d + ", tx=" + this.tx + ", ty=" + this.ty +
           ")";
};
