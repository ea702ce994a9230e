// Class and enum names, run-time types and type tests: on the AS3 target these
// go through flash.utils.getQualifiedClassName, getQualifiedSuperclassName and
// getDefinitionByName.
class Base {
    public function new() {}
}

class Derived extends Base {}

interface IShape {}

class Square implements IShape {
    public function new() {}
}

enum Color {
    Red;
    Green(v:Int);
}

class TypeNames {
    static function kind(v:Dynamic):String {
        return switch (Type.typeof(v)) {
            case TNull: "null";
            case TInt: "int";
            case TFloat: "float";
            case TBool: "bool";
            case TObject: "object";
            case TFunction: "function";
            case TClass(c): "class " + Type.getClassName(c);
            case TEnum(e): "enum " + Type.getEnumName(e);
            case TUnknown: "unknown";
        }
    }

    static function main() {
        trace(Type.getClassName(Base) + " " + Type.getClassName(Derived));
        trace(Type.getClassName(Type.getClass(new Derived())));
        trace(Type.getClassName(Type.getSuperClass(Derived)) + " " + (Type.getSuperClass(Base) == null));
        trace(Type.getClassName(String) + " " + Type.getClassName(Array) + " " + Type.getClassName(haxe.ds.StringMap));
        trace((Type.resolveClass("Derived") == Derived) + " " + (Type.resolveClass("haxe.ds.StringMap") != null) +
            " " + (Type.resolveClass("NoSuchClass") == null));
        trace((Type.getClass("x") == String) + " " + Type.getClassName(Type.getClass([1, 2])));
        trace(Type.getEnumName(Color) + " " + Type.enumConstructor(Green(3)) + " " + (Type.resolveEnum("Color") == Color));
        var values:Array<Dynamic> = [1, -7, 1.5, 1e20, "s", true, null, {a: 1}, new Base(), new Derived(), Red, Green(2), main, [1]];
        for (v in values)
            trace(kind(v));
        trace(Std.isOfType(new Derived(), Base) + " " + Std.isOfType(new Base(), Derived) + " " +
            Std.isOfType(new Square(), IShape));
        trace(Std.isOfType(1, Int) + " " + Std.isOfType(1.5, Int) + " " + Std.isOfType(1, Float) + " " +
            Std.isOfType("a", String) + " " + Std.isOfType(Red, Color) + " " + Std.isOfType(null, Base));
        var made = Type.createInstance(Type.resolveClass("Derived"), []);
        trace(Std.isOfType(made, Base) + " " + Type.getClassName(Type.getClass(made)));
    }
}
