// The `arguments` objects of each kind of call (a constructor, a method, a
// super call, a closure, a function called through apply): its callee read
// twice and from elsewhere, its elements, length and dynamic properties and
// their order around "callee"; and methods read as values: one function per
// object and method, whose `this` stays its object.
class Made {
    public var seen:Dynamic;
    public var again:Dynamic;
    public var count:Int;
    public var first:Dynamic;

    public function new(__arguments__:Dynamic) {
        var args:Dynamic = __arguments__;
        seen = args.callee;
        again = args.callee;
        count = args.length;
        var was = args[0];
        args[0] = "w";
        first = was + ":" + args[0];
    }

    public function self(__arguments__:Dynamic):Dynamic {
        return __arguments__.callee;
    }

    public function lateSelf(__arguments__:Dynamic):Bool {
        var f:Dynamic = this.lateSelf;
        return f == __arguments__.callee;
    }

    public function earlySelf(__arguments__:Dynamic):Bool {
        var callee:Dynamic = __arguments__.callee;
        var f:Dynamic = this.earlySelf;
        return f == callee;
    }

    public function upper(__arguments__:Dynamic):Dynamic {
        return __arguments__;
    }

    public function rest(__arguments__:Dynamic):String {
        var args:Dynamic = __arguments__;
        return args.length + "[" + args.join(",") + "]" + Std.isOfType(this, Made);
    }

    public function whoAmI():String {
        return "made " + count;
    }
}

class Child extends Made {
    public function new() {
        super(7);
    }

    override public function upper(__arguments__:Dynamic):Dynamic {
        return super.upper(2);
    }
}

class ArgumentsObjects {
    static function names(o:Dynamic):String {
        var out = "";
        var keys:Array<String> = untyped __keys__(o);
        for (k in keys) out += k + ";";
        return out;
    }

    static function reader(args:Dynamic):Dynamic {
        return args.callee;
    }

    static function amf(v:Dynamic):String {
        var b = new flash.utils.ByteArray();
        b.writeObject(v);
        var out = "";
        for (i in 0...b.length) out += StringTools.hex(b[i], 2);
        return out;
    }

    static function main() {
        var plain:Dynamic = function(__arguments__) { return __arguments__; };
        var made:Dynamic = Made;
        var m:Dynamic = untyped __new__(made, 1, 2);
        var n:Dynamic = untyped __new__(made, 3);
        trace(Type.typeof(m.seen) == TFunction, m.seen == m.again, m.seen != n.seen, m.count, n.count, m.first,
            n.first);
        var extracted:Dynamic = m.self;
        trace(m.self == m.self, m.self != n.self, extracted(0) == extracted, m.self(0) == m.self);
        trace(m.lateSelf(), n.lateSelf(1, 2), m.earlySelf(), n.earlySelf(3));
        var who:Dynamic = m.whoAmI;
        trace(who(), n.whoAmI(), who.call(n), who.apply(null, []));
        var c:Dynamic = new Child();
        var up:Dynamic = c.upper(1);
        trace(up.length, up[0], Type.typeof(up.callee) == TFunction, up.callee == up.callee, up.callee != c.upper);
        var a:Dynamic = plain(5, 6, 7);
        trace(a.length, names(a), a.hasOwnProperty("callee"), a.propertyIsEnumerable("callee"),
            untyped __in__("callee", a));
        trace(reader(a) == a.callee, reader(a) == reader(a), a.callee == plain);
        var b:Dynamic = plain(1);
        b.x = 1;
        b.y = 2;
        trace(names(b), b.hasOwnProperty("callee"), b.callee == plain);
        b.setPropertyIsEnumerable("callee", true);
        trace(names(b));
        var d:Dynamic = plain(1, 2);
        trace(Reflect.deleteField(d, "callee"), d.hasOwnProperty("callee"), d.callee, names(d));
        d.p = 1;
        d.q = 2;
        trace(names(d));
        var e:Dynamic = plain(1);
        e.callee = 5;
        trace(e.callee, names(e));
        var g:Dynamic = plain(1, 2);
        g.setPropertyIsEnumerable("callee", true);
        g.z = 3;
        trace(names(g));
        var w:Dynamic = m.upper(4, 5);
        w[1] = 50;
        w[3] = 9;
        trace(w.length, w.join(","), w.callee == m.upper);
        var forward:Dynamic = function(__arguments__) { return m.rest.apply(m, __arguments__); };
        trace(forward(1, 2, 3), forward(), m.rest.apply(n, plain(null, 4)));
        var arr:Array<Dynamic> = [1, 2];
        untyped arr.push.apply(arr, arr);
        trace(arr.join(","));
        var F:Dynamic = function() {};
        F.prototype = plain(8);
        var o:Dynamic = untyped __new__(F);
        trace(o.callee == plain, o.hasOwnProperty("callee"), untyped __in__("callee", o), names(o));
        var h:Dynamic = plain(2, 3, null);
        trace(amf(h) == amf([2, 3, null]), Std.string(h));
    }
}
