package flash.geom {

public class Rectangle {
    [Slot(1)]
    public var x:Number;
    [Slot(2)]
    public var y:Number;
    [Slot(3)]
    public var width:Number;
    [Slot(4)]
    public var height:Number;

    public function Rectangle(x:Number = 0, y:Number = 0, width:Number = 0, height:Number = 0) {
        super();
        this.x = x;
        this.y = y;
        this.width = width;
        this.height = height;
    }

    public function get left():Number {
        return this.x;
    }

    public function set left(value:Number):void {
        this.width = this.width + (this.x - value);
        this.x = value;
    }

    public function get right():Number {
        return this.x + this.width;
    }

    public function set right(value:Number):void {
        this.width = value - this.x;
    }

    public function get top():Number {
        return this.y;
    }

    public function set top(value:Number):void {
        this.height = this.height + (this.y - value);
        this.y = value;
    }

    public function get bottom():Number {
        return this.y + this.height;
    }

    public function set bottom(value:Number):void {
        this.height = value - this.y;
    }

    public function get topLeft():Point {
        return new Point(this.x, this.y);
    }

    public function set topLeft(value:Point):void {
        this.width = this.width + (this.x - value.x);
        this.height = this.height + (this.y - value.y);
        this.x = value.x;
        this.y = value.y;
    }

    public function get bottomRight():Point {
        return new Point(this.right, this.bottom);
    }

    public function set bottomRight(value:Point):void {
        this.width = value.x - this.x;
        this.height = value.y - this.y;
    }

    public function get size():Point {
        return new Point(this.width, this.height);
    }

    public function set size(value:Point):void {
        this.width = value.x;
        this.height = value.y;
    }

    public function clone():Rectangle {
        return new Rectangle(this.x, this.y, this.width, this.height);
    }

    public function isEmpty():Boolean {
        return this.width <= 0 || this.height <= 0;
    }

    public function setEmpty():void {
        this.x = 0;
        this.y = 0;
        this.width = 0;
        this.height = 0;
    }

    public function inflate(dx:Number, dy:Number):void {
        this.x = this.x - dx;
        this.width = this.width + 2 * dx;
        this.y = this.y - dy;
        this.height = this.height + 2 * dy;
    }

    public function inflatePoint(point:Point):void {
        this.inflate(point.x, point.y);
    }

    public function offset(dx:Number, dy:Number):void {
        this.x = this.x + dx;
        this.y = this.y + dy;
    }

    public function offsetPoint(point:Point):void {
        this.x = this.x + point.x;
        this.y = this.y + point.y;
    }

    public function contains(x:Number, y:Number):Boolean {
        return x >= this.x && x < this.x + this.width && y >= this.y && y < this.y + this.height;
    }

    public function containsPoint(point:Point):Boolean {
        return this.contains(point.x, point.y);
    }

    public function containsRect(rect:Rectangle):Boolean {
        var right:Number = this.x + this.width;
        var bottom:Number = this.y + this.height;
        var rRight:Number = rect.x + rect.width;
        var rBottom:Number = rect.y + rect.height;
        return rect.x >= this.x && rect.x < right && rect.y >= this.y && rect.y < bottom && rRight > this.x &&
               rRight <= right && rBottom > this.y && rBottom <= bottom;
    }

    public function intersection(toIntersect:Rectangle):Rectangle {
        var result:Rectangle = new Rectangle();
        if (this.isEmpty() || toIntersect.isEmpty()) {
            result.setEmpty();
            return result;
        }
        result.x = Math.max(this.x, toIntersect.x);
        result.y = Math.max(this.y, toIntersect.y);
        result.width = Math.min(this.right, toIntersect.right) - result.x;
        result.height = Math.min(this.bottom, toIntersect.bottom) - result.y;
        if (result.width <= 0 || result.height <= 0) {
            result.setEmpty();
        }
        return result;
    }

    public function intersects(toIntersect:Rectangle):Boolean {
        if (this.isEmpty() || toIntersect.isEmpty()) {
            return false;
        }
        var ix:Number = Math.max(this.x, toIntersect.x);
        var iy:Number = Math.max(this.y, toIntersect.y);
        var iwidth:Number = Math.min(this.right, toIntersect.right) - ix;
        var iheight:Number = Math.min(this.bottom, toIntersect.bottom) - iy;
        return !(iwidth <= 0 || iheight <= 0);
    }

    public function union(toUnion:Rectangle):Rectangle {
        if (this.isEmpty()) {
            return toUnion.clone();
        }
        if (toUnion.isEmpty()) {
            return this.clone();
        }
        var result:Rectangle = new Rectangle();
        result.x = Math.min(this.x, toUnion.x);
        result.y = Math.min(this.y, toUnion.y);
        result.width = Math.max(this.right, toUnion.right) - result.x;
        result.height = Math.max(this.bottom, toUnion.bottom) - result.y;
        return result;
    }

    public function equals(toCompare:Rectangle):Boolean {
        return toCompare.x == this.x && toCompare.y == this.y && toCompare.width == this.width &&
               toCompare.height == this.height;
    }

    public function toString():String {
        return "(x=" + this.x + ", y=" + this.y + ", w=" + this.width + ", h=" + this.height + ")";
    }

    public function copyFrom(sourceRect:Rectangle):void {
        this.x = sourceRect.x;
        this.y = sourceRect.y;
        this.width = sourceRect.width;
        this.height = sourceRect.height;
    }

    public function setTo(xa:Number, ya:Number, widtha:Number, heighta:Number):void {
        this.x = xa;
        this.y = ya;
        this.width = widtha;
        this.height = heighta;
    }
}
}
