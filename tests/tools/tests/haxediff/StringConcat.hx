// String concatenation with ints, floats, booleans and null, and a few string methods.
class StringConcat {
    static function main() {
        var n:Null<Int> = null;
        trace("a" + 1 + 2);
        trace(1 + 2 + "a");
        trace("x" + 1.5);
        trace("b" + true);
        trace("n" + n);
        var s = "Hello, World";
        trace(s.length + " " + s.indexOf("o") + " " + s.lastIndexOf("o"));
        trace(s.substr(7, 5) + s.charAt(0) + s.charCodeAt(1));
        trace(s.toUpperCase() + s.split(", ").join("|"));
    }
}
