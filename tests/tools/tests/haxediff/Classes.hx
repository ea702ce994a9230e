// Classes: inheritance, overrides, super calls, constructors and static fields.
class Shape {
    public static var count = 0;
    public var name:String;
    public function new(name:String) {
        this.name = name;
        count++;
    }
    public function area():Float return 0;
    public function describe():String return name + " " + area();
}

class Rect extends Shape {
    var w:Int;
    var h:Int;
    public function new(w:Int, h:Int) {
        super("rect");
        this.w = w;
        this.h = h;
    }
    override public function area():Float return w * h;
}

class Square extends Rect {
    public function new(s:Int) {
        super(s, s);
        name = "square";
    }
    override public function describe():String return "[" + super.describe() + "]";
}

class Classes {
    static function main() {
        var shapes:Array<Shape> = [new Shape("blob"), new Rect(2, 3), new Square(4)];
        for (s in shapes) trace(s.describe());
        trace(Shape.count);
        trace(Std.isOfType(shapes[2], Rect));
        trace(Std.isOfType(shapes[0], Rect));
    }
}
