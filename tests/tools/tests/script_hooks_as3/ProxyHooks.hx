// A flash.utils.Proxy subclass whose flash_proxy overrides serve every
// name-based operation: each hook prints what it was given, and answers with
// text that no default behaviour could produce. Haxe 4 declares its classes
// sealed, and a delete on an instance of a sealed class answers false without
// asking deleteProperty; the test's driver makes OpenHooks and OpenBare
// dynamic in the built movie, so deletes on them reach the method.
import flash.utils.Proxy;
import flash.utils.QName;

class Hooks extends Proxy {
    var names:Array<String>;
    var values:Array<Dynamic>;

    public function new() {
        super();
        names = ["alpha", "beta", "gamma"];
        values = [1, "two", 3.5];
    }

    static function describe(name:Dynamic):String {
        if (Std.isOfType(name, QName)) return "QName " + name.localName;
        return "string " + name;
    }

    @:ns("http://www.adobe.com/2006/actionscript/flash/proxy") override function getProperty(name:Dynamic):Dynamic {
        trace("getProperty " + describe(name));
        return "value of " + name.localName;
    }

    @:ns("http://www.adobe.com/2006/actionscript/flash/proxy") override function setProperty(name:Dynamic, value:Dynamic):Void {
        trace("setProperty " + describe(name) + " = " + value);
    }

    @:ns("http://www.adobe.com/2006/actionscript/flash/proxy") override function callProperty(name:Dynamic,
            rest:haxe.extern.Rest<Dynamic>):Dynamic {
        var args:Array<Dynamic> = cast rest;
        trace("callProperty " + describe(name) + " with " + args.length + " arguments");
        return name.localName + "(" + args.join(", ") + ")";
    }

    @:ns("http://www.adobe.com/2006/actionscript/flash/proxy") override function hasProperty(name:Dynamic):Bool {
        trace("hasProperty " + describe(name));
        return names.indexOf(name) >= 0;
    }

    @:ns("http://www.adobe.com/2006/actionscript/flash/proxy") override function deleteProperty(name:Dynamic):Bool {
        trace("deleteProperty " + describe(name));
        var i = names.indexOf(name.localName);
        if (i < 0) return false;
        names.splice(i, 1);
        values.splice(i, 1);
        return true;
    }

    // Cursors 1 to n name the entries; 0 ends the walk.
    @:ns("http://www.adobe.com/2006/actionscript/flash/proxy") override function nextNameIndex(index:Int):Int {
        trace("nextNameIndex " + index);
        return index < names.length ? index + 1 : 0;
    }

    @:ns("http://www.adobe.com/2006/actionscript/flash/proxy") override function nextName(index:Int):String {
        trace("nextName " + index);
        return names[index - 1];
    }

    @:ns("http://www.adobe.com/2006/actionscript/flash/proxy") override function nextValue(index:Int):Dynamic {
        trace("nextValue " + index);
        return values[index - 1];
    }
}

// Overrides nothing: the class's own bodies refuse.
class Bare extends Proxy {
    public function new() {
        super();
    }
}

// Dynamic in the movie: deletes reach deleteProperty, whose result is
// converted with ToBoolean.
class OpenHooks extends Proxy {
    public function new() {
        super();
    }

    @:ns("http://www.adobe.com/2006/actionscript/flash/proxy") override function deleteProperty(name:Dynamic):Bool {
        trace("deleteProperty " + (Std.isOfType(name, QName) ? "QName " : "string ") + name.localName);
        return name.localName == "present";
    }
}

class OpenBare extends Proxy {
    public function new() {
        super();
    }
}

class ProxyHooks {
    static function main() {
        var p:Dynamic = new Hooks();
        trace("read: " + p.width);
        trace("read by index: " + p[7]);
        trace("read by runtime name: " + untyped p["runtime"]);
        p.height = 12;
        Reflect.setField(p, "x y", true);
        trace("call: " + p.greet(1, "b"));
        trace("call without arguments: " + p.ping());
        trace("in alpha: " + untyped __in__("alpha", p));
        trace("in omega: " + untyped __in__("omega", p));
        trace("delete beta: " + untyped __delete__(p, "beta"));
        trace("delete omega: " + untyped __delete__(p, "omega"));

        // The loop's end clears the object register, so each walks a copy.
        var keys = [];
        var o:Dynamic = p;
        var i = 0;
        while (untyped __has_next__(o, i)) keys.push(untyped __forin__(o, i));
        trace("for-in: " + keys.join(","));
        var vals = [];
        o = p;
        i = 0;
        while (untyped __has_next__(o, i)) vals.push(untyped __foreach__(o, i));
        trace("for-each: " + vals.join(","));

        var open:Dynamic = new OpenHooks();
        trace("delete present on a dynamic proxy: " + untyped __delete__(open, "present"));
        trace("delete absent on a dynamic proxy: " + untyped __delete__(open, "absent"));
        trace("delete by index on a dynamic proxy: " + untyped __delete__(open, 3));
        try {
            trace(untyped __delete__(new OpenBare(), "foo"));
        } catch (e:Dynamic) {
            trace("bare delete on a dynamic proxy: " + e.errorID + " " + e.message);
        }

        var bare:Dynamic = new Bare();
        for (op in ["get", "set", "call", "in", "delete", "for-in"]) {
            try {
                switch (op) {
                    case "get": trace(bare.foo);
                    case "set": bare.foo = 1;
                    case "call": bare.foo();
                    case "in": trace(untyped __in__("foo", bare));
                    case "delete": trace(untyped __delete__(bare, "foo"));
                    default:
                        var j = 0;
                        while (untyped __has_next__(bare, j)) trace(untyped __forin__(bare, j));
                }
                trace("bare " + op + ": no error");
            } catch (e:Dynamic) {
                trace("bare " + op + ": " + e.errorID + " " + e.message);
            }
        }
    }
}
