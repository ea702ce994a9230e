// Closures: captured locals shared between functions, and functions in arrays.
class Closures {
    static function counter() {
        var n = 0;
        return {inc: function() return ++n, get: function() return n};
    }
    static function main() {
        var c = counter();
        c.inc();
        c.inc();
        trace(c.get());
        var fs = [];
        for (i in 0...3) fs.push(function(x:Int) return x * (i + 1));
        for (f in fs) trace(f(10));
        var add = function(a:Int) return function(b:Int) return a + b;
        trace(add(2)(3));
    }
}
