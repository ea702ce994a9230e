// Exceptions: strings and objects thrown and caught by type, rethrown, nested.
class Oops {
    public var code:Int;
    public function new(code:Int) this.code = code;
}

class Exceptions {
    static function fail(kind:Int):Int {
        if (kind == 0) throw "text";
        if (kind == 1) throw new Oops(42);
        return kind;
    }
    static function main() {
        for (k in 0...3) {
            try {
                trace("got " + fail(k));
            } catch (e:String) {
                trace("string " + e);
            } catch (e:Oops) {
                trace("oops " + e.code);
            }
        }
        try {
            try {
                fail(1);
            } catch (e:Oops) {
                trace("inner");
                throw e;
            }
        } catch (e:Oops) {
            trace("outer " + e.code);
        }
    }
}
