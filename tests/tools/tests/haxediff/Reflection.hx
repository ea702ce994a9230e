// Functions called through reflection (Function.apply underneath on every
// target) and own-property tests on anonymous objects.
class Counter {
    public var total:Int;
    public function new() total = 0;
    public function add(a:Int, b:Int):Int {
        total += a + b;
        return total;
    }
}

class Reflection {
    static function twice(x:Int):Int return x * 2;

    static function main() {
        var f:Dynamic = twice;
        trace("twice " + Reflect.callMethod(null, f, [21]));
        var c = new Counter();
        var add:Dynamic = c.add;
        // A method closure keeps its own receiver whatever the call passes.
        trace("add " + Reflect.callMethod({total: 100}, add, [1, 2]));
        trace("add " + Reflect.callMethod(null, add, [3, 4]));
        trace("total " + c.total);
        var o = {x: 5, step: 2};
        var bump = function(d:Int):Int return o.x + o.step * d;
        trace("bump " + Reflect.callMethod(o, bump, [10]));
        trace("isFunction " + Reflect.isFunction(bump) + " " + Reflect.isFunction(o));
        trace("hasField " + Reflect.hasField(o, "x") + " " + Reflect.hasField(o, "y"));
        Reflect.setField(o, "y", 7);
        trace("hasField y " + Reflect.hasField(o, "y") + " " + Reflect.field(o, "y"));
        Reflect.deleteField(o, "y");
        trace("deleted " + Reflect.hasField(o, "y"));
    }
}
