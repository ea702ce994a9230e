// haxe.Json over nested objects, arrays, numbers, strings and booleans: texts
// parsed, fields read back, and values written as text and parsed again.
class JsonText {
    static function main() {
        var v:Dynamic = haxe.Json.parse('{"n": 12, "list": [1, 2, 3], "s": "h\\u00e9", "t": true, "z": null, "o": {"k": -7}}');
        trace(v.n);
        trace(v.list.length);
        trace(v.list[2]);
        trace(v.s == "h\u00e9");
        trace(v.t);
        trace(v.z == null);
        trace(v.o.k);
        var text = haxe.Json.stringify([1, 2, [3, [4]]]);
        trace(text);
        var back:Dynamic = haxe.Json.parse(text);
        trace(back[2][1][0]);
        trace(haxe.Json.stringify({a: 1}));
        trace(haxe.Json.stringify("q\"\n"));
    }
}
