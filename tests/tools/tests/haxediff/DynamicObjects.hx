// Dynamic objects: anonymous structures, fields read and written by name.
class DynamicObjects {
    static function main() {
        var o:Dynamic = {a: 1, b: "two"};
        o.c = 3.5;
        trace(o.a + o.c);
        trace(Reflect.field(o, "b"));
        Reflect.setField(o, "d", true);
        var names = Reflect.fields(o);
        names.sort(function(x, y) return x < y ? -1 : (x > y ? 1 : 0));
        trace(names.join(","));
        trace(Reflect.hasField(o, "z"));
        trace(o.d);
    }
}
