// Interfaces: calls through an interface type and type tests.
interface Greeter {
    function greet(who:String):String;
}

interface Counter {
    function next():Int;
}

class Both implements Greeter implements Counter {
    var n = 0;
    public function new() {}
    public function greet(who:String):String return "hi " + who;
    public function next():Int return ++n;
}

class Interfaces {
    static function use(g:Greeter) return g.greet("there");
    static function main() {
        var b = new Both();
        trace(use(b));
        var c:Counter = b;
        c.next();
        trace(c.next());
        trace(Std.isOfType(b, Greeter));
        trace(Std.isOfType("x", Counter));
    }
}
