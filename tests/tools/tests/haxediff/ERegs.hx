// Regular expressions through EReg: matching with groups and positions,
// global and single replace with templates, functions and splitting.
class ERegs {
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
        var r = ~/([a-z]+)([0-9]+)/;
        if (r.match("..abc123def45")) {
            var p = r.matchedPos();
            trace(r.matched(0) + " " + r.matched(1) + " " + r.matched(2) + " " + p.pos + " " + p.len);
            trace(r.matchedLeft() + "|" + r.matchedRight());
        }
        trace(r.match("no digits") + " " + ~/^a.c$/.match("abc") + " " + ~/^a.c$/.match("abbc"));
        trace(~/A/i.match("xa") + " " + ~/^b/m.match("a\nb") + " " + ~/^b/.match("a\nb"));
        trace(~/o/g.replace("foo boo", "0") + " " + ~/o/.replace("foo boo", "0"));
        trace(~/(\w+) (\w+)/.replace("John Smith", "$2, $1") + " " + ~/x/g.replace("axbxc", "[$1]"));
        trace(~/b/.replace("abc", "$$") + " " + ~/(b)(c)/.replace("abcd", "<$2$1>"));
        trace(~/x*/g.replace("abc", "-") + " " + ~/a*/g.replace("baaac", "<>"));
        trace(~/\d+/g.map("a1b22c333", function(e) return "(" + e.matched(0).length + ")"));
        trace(~/[aeiou]/g.map("banana", function(e) return e.matched(0).toUpperCase()));
        trace(show(~/[,;]\s*/g.split("a, b;c ,d")) + " " + show(~/,/.split("x,y,z")));
        var words = ~/(\w)(\w*)/g;
        trace(words.map("hello big world", function(e) return e.matched(1).toUpperCase() + e.matched(2)));
        var d = ~/(\d\d\d\d)-(\d\d)-(\d\d)/;
        trace(d.match("on 2024-02-29!") + " " + d.matched(3) + "/" + d.matched(2) + "/" + d.matched(1));
        var pos = 0;
        var g = ~/[0-9]+/g;
        var found = "";
        while (g.matchSub("x12y345z6", pos)) {
            var p = g.matchedPos();
            found += g.matched(0) + "@" + p.pos + " ";
            pos = p.pos + p.len;
        }
        trace(found);
        trace(~/^\s+|\s+$/g.replace("  trim me  ", "") + "|" + ~/(a)|(b)/.replace("b", "[$1|$2]"));
        trace(EReg.escape("a.b*c") + " " + ~/a\.b\*c/.match("a.b*c"));
        trace(~/(?:ab)+/.replace("xababy", "_") + " " + ~/a{2,3}/g.replace("aaaaaaa", "X") + " " + ~/a+?/.replace("aaa", "X"));
        trace(~/[^a-c]/g.replace("abcdef", "") + " " + ~/\bis\b/g.replace("this is it", "IS"));
    }
}
