// Regular expressions over script strings: the pattern and flags live in the
// object's own record (the RegExpObject kind), searched through the adapter to
// the regular-expression engine.
package {

[Native(instance="reg_exp_allocator", call="globals::reg_exp::call_handler")]
public dynamic class RegExp {
    public static const length:int = 1;

    {
        this.prototype.exec = function(s:String = ""):* {
            var r:RegExp = this;
            return r.AS3::exec(s);
        };
        this.prototype.test = function(s:String = ""):Boolean {
            var r:RegExp = this;
            return r.AS3::test(s);
        };
        this.prototype.toString = function():String {
            var r:RegExp = this;
            var out:String = "/" + r.source + "/";
            if (r.global) {
                out += "g";
            }
            if (r.ignoreCase) {
                out += "i";
            }
            if (r.multiline) {
                out += "m";
            }
            if (r.dotall) {
                out += "s";
            }
            if (r.extended) {
                out += "x";
            }
            return out;
        };
        Object._setPropertyIsEnumerable(this.prototype, "exec", false);
        Object._setPropertyIsEnumerable(this.prototype, "test", false);
        Object._setPropertyIsEnumerable(this.prototype, "toString", false);
    }

    public function RegExp(pattern:* = undefined, options:* = undefined, ...rest) {
        init(pattern, options);
    }

    [Native]
    private native function init(pattern:*, options:*):void;

    [Native]
    public native function get dotall():Boolean;
    [Native]
    public native function get extended():Boolean;
    [Native]
    public native function get global():Boolean;
    [Native]
    public native function get ignoreCase():Boolean;
    [Native]
    public native function get multiline():Boolean;
    [Native]
    public native function get lastIndex():int;
    [Native]
    public native function set lastIndex(i:int):void;
    [Native]
    public native function get source():String;

    [Native]
    AS3 native function exec(s:String = ""):*;
    [Native]
    AS3 native function test(s:String = ""):Boolean;
}

}
