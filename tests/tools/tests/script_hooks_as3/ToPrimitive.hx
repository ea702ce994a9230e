// Objects whose valueOf and toString are script methods, met by the operators
// and conversions that turn an object into a primitive. Each method records
// its call in `Log` ("v" for valueOf, "t" for toString), so every line shows
// which methods ran and in what order as well as the result.
//
// Two rules of AS3 differ from ECMAScript 3, and their lines carry "as3 " in
// the movie and "es3 " in JavaScript: `+` with a String operand converts the
// other one with the string hint (toString first), and `==` between a string
// or number and an object asks the object with the number hint, a Date too.
class Log {
    public static var calls = "";
    public static function take():String {
        var s = calls;
        calls = "";
        return s;
    }
}

// valueOf gives a number, toString a text that is no number.
class NumberLike {
    public function new() {}
    public function valueOf():Dynamic {
        Log.calls += "v";
        return 42;
    }
    public function toString():String {
        Log.calls += "t";
        return "forty-two";
    }
}

// Only toString: the inherited valueOf gives the object itself.
class TextOnly {
    public function new() {}
    public function toString():String {
        Log.calls += "t";
        return "7";
    }
}

// valueOf gives an object, so toString's text is used.
class ObjectValue {
    public function new() {}
    public function valueOf():Dynamic {
        Log.calls += "v";
        return {};
    }
    public function toString():String {
        Log.calls += "t";
        return "3";
    }
}

// Both give objects: no primitive at all.
class NoPrimitive {
    public function new() {}
    public function valueOf():Dynamic {
        Log.calls += "v";
        return {};
    }
    public function toString():Dynamic {
        Log.calls += "t";
        return [];
    }
}

class ToPrimitive {
    static function string(x:Dynamic):String {
        #if flash
        return untyped __global__["String"](x);
        #else
        return js.Syntax.code("String({0})", x);
        #end
    }

    static function show(what:String, result:Dynamic) {
        var calls = Log.take();
        trace(what + " -> " + string(result) + " [" + calls + "]");
    }

    static inline var RULES = #if flash "as3 " #else "es3 " #end;

    static function cases(name:String, x:Dynamic) {
        var empty:Dynamic = "";
        var one:Dynamic = 1;
        var s:Dynamic = "s";
        var zero:Dynamic = 0;
        show(name + " + 1", x + one);
        show("1 + " + name, one + x);
        show(RULES + name + " + \"s\"", x + s);
        show(RULES + "\"\" + " + name, empty + x);
        show(name + " - 0", x - zero);
        show(name + " < 50", x < 50);
        show(name + " < \"50\"", x < "50");
        show("5 < " + name, 5 < x);
        show(name + " <= 42", x <= 42);
        show(name + " == 42", x == (42 : Dynamic));
        show(name + " == 7", x == (7 : Dynamic));
        show(name + " == 3", x == (3 : Dynamic));
        show(name + " == \"42\"", x == ("42" : Dynamic));
        show(name + " == \"7\"", x == ("7" : Dynamic));
        show(name + " != 42", x != (42 : Dynamic));
        show("String(" + name + ")", string(x));
    }

    static function main() {
        cases("number", new NumberLike());
        cases("text", new TextOnly());
        cases("object", new ObjectValue());

        var none:Dynamic = new NoPrimitive();
        var one:Dynamic = 1;
        for (op in ["+", "<", "==", "String"]) {
            try {
                var r:Dynamic = switch (op) {
                    case "+": none + one;
                    case "<": none < one;
                    case "==": none == one;
                    default: string(none);
                }
                show("none " + op, r);
            } catch (e:Dynamic) {
                trace("none " + op + " -> " + e.name + " [" + Log.take() + "]");
                #if flash
                trace("as3 none " + op + " -> " + string(e));
                #end
            }
        }

        // A Date turns into its text where no hint is given, into its time
        // where a number is asked for.
        var d:Dynamic = new Date(2020, 0, 2, 3, 4, 5);
        var dt:String = d.toString();
        var num:Dynamic = 1;
        var zero:Dynamic = 0;
        var text:Dynamic = d + num;
        trace("date + 1 is its text and 1: " + (text == dt + "1"));
        trace("date - 0 is its time: " + ((d - zero) == d.getTime()));
        trace(RULES + "date == its text: " + (d == (dt : Dynamic)));
        trace(RULES + "date == its time: " + (d == (d.getTime() : Dynamic)));
        var later:Dynamic = new Date(2020, 0, 2, 3, 4, 6);
        trace("date < a later one: " + (d < later) + " " + (later < d));
        trace("date < its time + 1: " + (d < (d.getTime() + 1 : Dynamic)));
    }
}
