// String methods over ASCII text: indices, slices, case, search and split.
class Strings {
    static function show(a:Array<String>):String {
        var out = "";
        var i = 0;
        while (a[i] != null) {
            out += "[" + a[i] + "]";
            i++;
        }
        return out;
    }

    static function main() {
        var s = "Hello, World";
        trace(s.length + " " + s.charAt(0) + s.charAt(4) + "|" + s.charAt(99) + "|");
        trace(s.charCodeAt(1) + " " + s.charCodeAt(11));
        trace(s.indexOf("o") + " " + s.indexOf("o", 5) + " " + s.indexOf("z") + " " + s.indexOf("", 3));
        trace(s.lastIndexOf("o") + " " + s.lastIndexOf("o", 7) + " " + s.lastIndexOf("H", 0) + " " + s.lastIndexOf("xyz"));
        trace(s.substr(7) + "|" + s.substr(7, 3) + "|" + s.substr(-5) + "|" + s.substr(-5, 2) + "|" + s.substr(3, 0) + "|");
        trace(s.substring(0, 5) + "|" + s.substring(5, 0) + "|" + s.substring(7) + "|" + s.substring(-3, 2) + "|");
        trace(s.toUpperCase() + " " + s.toLowerCase());
        trace(show("a,b,,c".split(",")) + " " + show("abc".split("")) + " " + show("".split(",")) + " " + show("no".split("x")));
        trace(show("one--two--three".split("--")) + " " + show("--x--".split("--")));
        trace(String.fromCharCode(72) + String.fromCharCode(105) + String.fromCharCode(33));
        var b = new StringBuf();
        for (i in 0...5) b.add(i * i);
        b.addChar(65);
        trace(b.toString());
        trace(("abc" < "abd") + " " + ("b" > "abc") + " " + ("" == "") + " " + ("x" + "y" == "xy"));
        var t = "  padded  ";
        trace("[" + StringTools.trim(t) + "][" + StringTools.ltrim(t) + "][" + StringTools.rtrim(t) + "]");
        trace(StringTools.startsWith(s, "Hell") + " " + StringTools.endsWith(s, "rld"));
        trace(StringTools.lpad("7", "0", 3) + " " + StringTools.rpad("ab", ".", 5) + " " + StringTools.isSpace(" x", 0));
        trace(StringTools.htmlEscape("<a&b>"));
    }
}
