// Closures, scope, prototypes, instanceof, try/catch/finally, for-in and strings.
function counter() {
    var n = 0;
    return function () { n = n + 1; return n; };
}
var c = counter();
c(); c();
trace(c());
var d = counter();
trace(d());
function Animal(name) { this.name = name; }
Animal.prototype.speak = function () { return this.name + " speaks"; };
var a = new Animal("cat");
trace(a.speak());
trace(a instanceof Animal);
trace({} instanceof Animal);
function fails(v) {
    try {
        if (v) throw "boom " + v;
        return "fine";
    } catch (e) {
        return "caught " + e;
    } finally {
        trace("finally " + v);
    }
}
trace(fails(0));
trace(fails(1));
// for-in: the keys printed sorted (insertion sort over a plain object).
var o = {b: 2, a: 1, c: 3};
var keys = {};
var n = 0;
for (var k in o) {
    var at = n;
    while (at > 0 && keys[at - 1] > k) { keys[at] = keys[at - 1]; at--; }
    keys[at] = k;
    n++;
}
var line = "";
for (var q = 0; q < n; q++) line += (q ? "," : "") + keys[q];
trace(line);
// String building.
var s = "";
for (var j = 0; j < 5; j++) s += j;
trace(s);
trace(s.length);
var arr = [1, 2, 3];
trace(arr.length);
trace(arr[2]);
var obj = {x: {y: {z: "deep"}}};
trace(obj.x.y.z);
delete obj.x;
trace(typeof obj.x);
var text = "";
var words = {0: "alpha", 1: "beta", 2: "gamma"};
for (var w = 2; w >= 0; w--) text = text + words[w] + (w ? " " : "");
trace(text);
