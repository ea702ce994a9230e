// Instance and class fields of classes with inheritance, interfaces,
// properties and statics, as Type lists them (describeType on flash).
interface Shape {
    function area():Float;
}

class Base implements Shape {
    public var id:Int;
    var hidden:String;
    public static var made:Int = 0;
    public static function make():Base return new Base(1);
    public function new(id:Int) {
        this.id = id;
        hidden = "h";
    }
    public function area():Float return 0;
    public function describe(prefix:String, ?suffix:String):String return prefix + id;
}

class Square extends Base {
    public var side:Float;
    public var doubled(get, set):Float;
    public var label(default, null):String;
    public static inline var SIDES = 4;
    public function new(side:Float) {
        super(2);
        this.side = side;
        label = "sq";
    }
    override public function area():Float return side * side;
    function get_doubled() return side * 2;
    function set_doubled(v:Float) return side = v / 2;
    public function grow(by:Float):Void side += by;
}

class Empty {
    public function new() {}
}

class TypeFields {
    static function show(name:String, fields:Array<String>) {
        fields.sort((a, b) -> a < b ? -1 : a > b ? 1 : 0);
        trace(name + ": " + fields.join(","));
    }

    static function main() {
        show("Base instance", Type.getInstanceFields(Base));
        show("Square instance", Type.getInstanceFields(Square));
        show("Empty instance", Type.getInstanceFields(Empty));
        show("Base class", Type.getClassFields(Base));
        show("Empty class", Type.getClassFields(Empty));
        var sq = new Square(3);
        trace(sq.area(), sq.doubled);
    }
}
