// The built-in classes as movies see them: tables of small programs and the
// lines they trace, for Object and Function, Array, the global functions,
// String, Number, Boolean and Math; the pure text helpers directly.
#include <string>
#include <tuple>

#include "core/avm1/globals/globals.hpp"
#include "core/avm1/tests/classes_test_util.hpp"
#include "core/system_settings.hpp"

namespace vindle::avm1::testing {
namespace {

// Adds a table row as the test parameter, so one test body serves the five tables below and a
// failing row does not stop the others.
class ClassesTest : public ClassesFixture, public ::testing::WithParamInterface<ProgramCase> {};

TEST_P(ClassesTest, ProgramPrints) {
    const ProgramCase& c = GetParam();
    // The traced lines are compared as one string with "|" between them. A "|" at the start or end
    // therefore stands for an empty line: `trace(String())` followed by 1 and 51 gives "|1|51".
    EXPECT_EQ(joined(run_js(c.swf, c.source)), c.expected) << c.source;
}

// Object() without a value yields an object with no prototype, hence no toString. When null is
// passed as the names, ASSetPropFlags reaches hidden members too: clearing the flag afterwards
// makes `__proto__` enumerable, giving "ab__proto__". Flag 4 makes a member read-only until it is
// cleared. In the listener case l1 removes itself and adds l3 during the first broadcast, yet l2
// is still called and l3 is not; the second broadcast reaches l2 and l3. A walk thus keeps to the
// listeners present at its start, and a throwing listener ends it.
const ProgramCase OBJECT_CASES[] = {
    // Object called as a function and with new.
    {8, "var o = Object(); trace(typeof o.toString); trace(o.__proto__);", "undefined|undefined"},
    {8, "var o = Object(null); trace(typeof o.toString);", "undefined"},
    {8, "var o = Object(5); trace(typeof o); trace(o + 1);", "object|6"},
    {8, "var o = new Object(\"a\"); trace(o.length); trace(o.toUpperCase());", "1|A"},
    // addProperty.
    {8, "var o = {}; trace(o.addProperty(\"p\", function() { return 7; }));", "false"},
    {8, "var o = {}; trace(o.addProperty(\"p\", function() { return 7; }, null)); o.p = 3; trace(o.p);",
     "true|7"},
    {8, "var o = {}; trace(o.addProperty(\"\", function() { return 7; }, null));", "false"},
    {8,
     "var v = 1; var o = {}; o.addProperty(\"p\", function() { return v; }, function(x) { v = x * 2; });"
     "o.p = 5; trace(o.p);",
     "10"},
    // watch and unwatch.
    {8, "var o = {}; trace(o.watch(\"a\", 5));", "false"},
    {8,
     "var o = {}; o.watch(\"a\", function(n, old, nv, d) { return nv + d; }, 100); o.a = 1; trace(o.a);"
     "trace(o.unwatch(\"a\")); o.a = 1; trace(o.a); trace(o.unwatch(\"a\"));",
     "101|true|1|false"},
    // toString, valueOf, hasOwnProperty, isPrototypeOf, isPropertyEnumerable.
    {8, "var o = {}; trace(o.toString()); var f = function() {}; trace(Object.prototype.toString.call(f));",
     "[object Object]|[type Function]"},
    {8,
     "var o = {a: 1}; trace(o.valueOf() == o); trace(o.hasOwnProperty(\"a\")); "
     "trace(o.hasOwnProperty(\"b\"));"
     "trace(o.hasOwnProperty());",
     "true|true|false|false"},
    {6, "var o = {Ab: 1}; trace(o.hasOwnProperty(\"aB\"));", "true"},
    {7, "var o = {Ab: 1}; trace(o.hasOwnProperty(\"aB\"));", "false"},
    {8,
     "var C = function() {}; var c = new C(); trace(C.prototype.isPrototypeOf(c));"
     "trace(Object.prototype.isPrototypeOf(c)); trace(c.isPrototypeOf(C.prototype));",
     "true|true|false"},
    {8,
     "var o = {a: 1}; trace(o.isPropertyEnumerable(\"a\")); ASSetPropFlags(o, \"a\", 1);"
     "trace(o.isPropertyEnumerable(\"a\"));",
     "true|false"},
    // hasOwnProperty sees a property the running version hides.
    {6, "var o = {}; o.x = 1; ASSetPropFlags(o, \"x\", 0x400); trace(o.x); trace(o.hasOwnProperty(\"x\"));",
     "undefined|true"},
    // ASSetPropFlags masks.
    {8,
     "var o = {a: 1, b: 2, c: 3}; ASSetPropFlags(o, \"a,b\", 1); var k = \"\"; for (var n in o) k += n; "
     "trace(k);",
     "c"},
    {8,
     "var o = {a: 1, b: 2}; ASSetPropFlags(o, null, 1); var k = \"\"; for (var n in o) k += n; trace(k);"
     "ASSetPropFlags(o, null, 0, 1); k = \"\"; for (var n in o) k += n; trace(k);",
     "|ab__proto__"},
    {8,
     "var o = {a: 1}; ASSetPropFlags(o, \"a\", 4); o.a = 2; trace(o.a); ASSetPropFlags(o, \"a\", 0, 4);"
     "o.a = 3; trace(o.a);",
     "1|3"},
    {8, "var o = {a: 1}; ASSetPropFlags(o, \"A\", 1); trace(o.isPropertyEnumerable(\"a\"));", "false"},
    {8, "var o = {a: 1}; ASSetPropFlags(o, \"a\", -5); trace(o.isPropertyEnumerable(\"a\"));", "true"},
    {8, "var o = {a: 1}; ASSetPropFlags(o, \"a\", 2); delete o.a; trace(o.a);", "1"},
    {8, "var o = {a: 1}; ASSetPropFlags(o, \",a\", 1); trace(o.isPropertyEnumerable(\"a\"));", "false"},
    // call and apply.
    {8,
     "var f = function(a, b) { return this.v + a + b; }; var o = {v: 1}; trace(f.call(o, 2, 3));"
     "trace(f.apply(o, [4, 5]));",
     "6|10"},
    {8, "var f = function() { return this == _global; }; trace(f.call()); trace(f.call(null));", "true|true"},
    {8, "var f = function() { return typeof this; }; trace(f.call(5));", "object"},
    {8,
     "var f = function(a, b) { return a + \"/\" + b; }; trace(f.apply(null, \"abc\"));"
     "trace(f.apply(null, {length: 2, 0: \"x\"}));",
     "undefined/undefined|x/undefined"},
    {8, "var f = function() { return 1; }; trace(f.apply(null, {length: -1}));", "1"},
    // Function called and used with new.
    {8, "trace(Function(3)); trace(typeof Function().toString);", "3|undefined"},
    // ASnative 101.
    {8, "var f = ASnative(101, 10); trace(f());", "undefined"},
    {8, "var o = {}; o.h = ASnative(101, 5); o.x = 1; trace(o.h(\"x\"));", "true"},
    // broadcastMessage and the listener walk.
    {8, "var b = {}; b._listeners = []; b.bm = ASnative(101, 12); trace(b.bm(\"onX\"));", "undefined"},
    {8, "var b = {}; b._listeners = [{}]; b.bm = ASnative(101, 12); trace(b.bm(\"onX\"));", "true"},
    {8,
     "var b = {}; var l1 = {}; var l2 = {}; var l3 = {};"
     "l1.onX = function(v) { trace(\"l1 \" + v); b._listeners.splice(0, 1); b._listeners.push(l3); };"
     "l2.onX = function(v) { trace(\"l2 \" + v); }; l3.onX = function(v) { trace(\"l3 \" + v); };"
     "b._listeners = [l1, l2]; b.bm = ASnative(101, 12); b.bm(\"onX\", 1); b.bm(\"onX\", 2);",
     "l1 1|l2 1|l2 2|l3 2"},
    {8,
     "var b = {}; var l1 = {}; var l2 = {}; l1.onX = function() { throw \"stop\"; };"
     "l2.onX = function() { trace(\"l2\"); }; b._listeners = [l1, l2]; b.bm = ASnative(101, 12);"
     "try { b.bm(\"onX\"); } catch (e) { trace(e); }",
     "stop"},
    // registerClass.
    {8,
     "trace(Object.registerClass(\"a\")); trace(Object.registerClass(\"a\", 5));"
     "trace(Object.registerClass(\"a\", function() {})); trace(Object.registerClass(\"a\", null));",
     "false|false|true|true"},
};
// Rows are numbered from zero in the test names, so a row inserted in the middle renumbers those
// after it.
INSTANTIATE_TEST_SUITE_P(Object, ClassesTest, ::testing::ValuesIn(OBJECT_CASES));

// A single number sets the length without making elements, while a single string becomes an
// element. concat spreads array arguments one level, so `[1, [2, 3]]` with `[4, [5]]` and 6 has
// five elements. slice(4294967295) wraps to -1 and takes the last element. The default sort
// compares text, giving 1,10,9. UNIQUESORT returns 0 on a duplicate and leaves the array alone, as
// does a comparator that throws. The comparator calls "31 32 21" show the first element as pivot:
// 3 meets 1 and 2, then 2 meets 1. pop on a plain object removes the element but leaves length at
// 3.
const ProgramCase ARRAY_CASES[] = {
    {8, "var a = Array(3); trace(a.length); trace(a[0]); trace(a.hasOwnProperty(\"0\"));",
     "3|undefined|false"},
    {8, "var a = Array(\"3\"); trace(a.length); trace(a[0]);", "1|3"},
    {8, "var a = Array(3, 4); trace(a.join());", "3,4"},
    {8,
     "var a = Array(-1); trace(a.length); var b = Array(1 / 0); trace(b.length); var c = Array(0 / 0);"
     "trace(c.length);",
     "-1|-2147483648|0"},
    {8, "var a = new Array(2); trace(a.length); var b = new Array(1, 2); trace(b.join(\";\"));", "2|1;2"},
    {8,
     "var a = [1]; trace(a.hasOwnProperty(\"constructor\")); var b = new Array(1, 2);"
     "trace(b.hasOwnProperty(\"constructor\")); trace(a.constructor == Array);",
     "true|false|true"},
    {8, "var a = [1, 2]; trace(a.push(3, 4)); trace(a.join()); trace(a.pop()); trace(a.length);",
     "4|1,2,3,4|4|3"},
    {8,
     "var o = {length: 3, 0: \"a\", 1: \"b\", 2: \"c\"}; o.pop = Array.prototype.pop; trace(o.pop());"
     "trace(o.length); trace(o[2]);",
     "c|3|undefined"},
    {8, "var a = [1, 2, 3]; trace(a.shift()); trace(a.join()); trace(a.length);", "1|2,3|2"},
    {8, "var a = []; trace(a.unshift(\"x\", \"y\")); trace(a.join());", "2|x,y"},
    {8, "var a = [1, 2]; trace(a.unshift(0)); trace(a.join());", "3|0,1,2"},
    {8,
     "var a = [1, [2, 3]]; var b = a.concat([4, [5]], 6); trace(b.length); trace(b[1].length);"
     "trace(b[3].length); trace(b.join());",
     "5|2|1|1,2,3,4,5,6"},
    {8,
     "var a = [1, 2, 3]; trace(a.slice(-2).join()); trace(a.slice(1, undefined).join());"
     "trace(a.slice(2, 1).length); trace(a.slice(4294967295).join());",
     "2,3|2,3|0|3"},
    {7, "var a = [1, undefined, 3]; trace(a.join()); trace(a.join(undefined));",
     "1,undefined,3|1undefinedundefinedundefined3"},
    {6, "var a = [1, undefined, 3]; trace(a.join()); trace(a.toString());", "1,,3|1,,3"},
    {8, "var a = [1, 2, 3]; trace(a.splice()); trace(a.splice(undefined)); trace(a.splice(0, -1));",
     "undefined|undefined|undefined"},
    {8, "var a = [1, 2, 3]; trace(a.splice(1).join()); trace(a.join());", "2,3|1"},
    {8, "var a = [1, 2]; trace(a.splice(1, 0, \"x\").length); trace(a.join());", "0|1,x,2"},
    {8, "var a = [1, 2, 3, 4, 5]; trace(a.splice(1, 3, \"x\").join()); trace(a.join()); trace(a.length);",
     "2,3,4|1,x,5|3"},
    {8, "var a = [1, 2, 3]; trace(a.splice(-1, 1, \"x\", \"y\").join()); trace(a.join());", "3|1,2,x,y"},
    {8, "var a = [1, 2, 3, 4]; delete a[1]; a.reverse(); trace(a.join()); trace(a.hasOwnProperty(\"2\"));",
     "4,3,undefined,1|true"},
    {8, "var a = [1, 2, 3]; delete a[1]; a.reverse(); trace(a.hasOwnProperty(\"1\"));", "false"},
    // sort.
    {8, "var a = [10, 9, 1]; a.sort(); trace(a.join());", "1,10,9"},
    {8, "var a = [10, 9, 1]; a.sort(Array.NUMERIC); trace(a.join());", "1,9,10"},
    {8, "var a = [10, 9, 1]; a.sort(Array.NUMERIC | Array.DESCENDING); trace(a.join());", "10,9,1"},
    {8, "var a = [10, \"9\"]; a.sort(Array.NUMERIC); trace(a.join());", "10,9"},
    {8, "var a = [1, 2, 1]; trace(a.sort(Array.UNIQUESORT)); trace(a.join());", "0|1,2,1"},
    {8, "var a = [3, 1, 2]; trace(a.sort(Array.UNIQUESORT) == a); trace(a.join());", "true|1,2,3"},
    {8, "var a = [\"b\", \"a\"]; var r = a.sort(Array.RETURNINDEXEDARRAY); trace(r.join()); trace(a.join());",
     "1,0|b,a"},
    {8,
     "var a = [\"b\", \"A\", \"c\"]; a.sort(); trace(a.join()); a.sort(Array.CASEINSENSITIVE); "
     "trace(a.join());",
     "A,b,c|A,b,c"},
    {8, "var a = [\"b\", \"a\", \"B\"]; a.sort(Array.CASEINSENSITIVE | Array.DESCENDING); trace(a.join());",
     "B,b,a"},
    {8, "var a = [3, 1, 2]; trace(a.sort(\"x\")); trace(a.join());", "undefined|3,1,2"},
    {8, "var a = [3, 1, 2]; a.sort(function(x, y) { return y - x; }); trace(a.join());", "3,2,1"},
    {8, "var a = [3, 1, 2]; a.sort(function(x, y) { return x - y; }, Array.DESCENDING); trace(a.join());",
     "3,2,1"},
    {8, "var a = [1, 2, 3]; a.sort(function(x, y) { return 0; }); trace(a.join());", "1,2,3"},
    {8, "var a = [2, 1]; a.sort(function(x, y) { return 0 / 0; }); trace(a.join());", "2,1"},
    {8,
     "var log = \"\"; var a = [3, 1, 2]; a.sort(function(x, y) { log += x + \"\" + y + \" \"; return x - y; "
     "});"
     "trace(log); trace(a.join());",
     "31 32 21 |1,2,3"},
    {8,
     "var a = [2, 1]; try { a.sort(function(x, y) { throw \"no\"; }); } catch (e) { trace(e); } "
     "trace(a.join());",
     "no|2,1"},
    // sortOn.
    {8, "var a = [{a: 10}, {a: 9}, {a: \"x\"}]; a.sortOn(\"a\"); trace(\"\" + a[0].a + a[1].a + a[2].a);",
     "109x"},
    {8, "var a = [{a: 10}, {a: 9}]; a.sortOn(\"a\", Array.NUMERIC); trace(a[0].a);", "9"},
    {8,
     "var a = [{a: 1, b: 2}, {a: 2, b: 1}, {a: 1, b: 1}];"
     "a.sortOn([\"a\", \"b\"], [Array.DESCENDING, 0]);"
     "trace(a[0].a + \"\" + a[0].b + a[1].a + a[1].b + a[2].a + a[2].b);",
     "211112"},
    {8, "var a = [{a: 1}, {a: 2}]; a.sortOn(\"a\", Array.DESCENDING); trace(a[0].a);", "2"},
    {8, "var a = [10, 9, 1]; a.sortOn({}); trace(a.join());", "1,10,9"},
    {8, "var a = [3, 1]; trace(a.sortOn() == undefined); trace(a.sortOn([]) == a);", "true|true"},
    // Methods on plain objects and wrapping lengths.
    {8, "var o = {}; o.push = Array.prototype.push; trace(o.push(\"a\")); trace(o.length); trace(o[0]);",
     "1|1|a"},
    {8, "var a = [1, 2]; var r = ASnative(252, 1); trace(r.call(a, 3)); trace(ASnative(252, 99)());",
     "3|undefined"},
    {8,
     "trace(Array.CASEINSENSITIVE + Array.DESCENDING + Array.UNIQUESORT + Array.RETURNINDEXEDARRAY + "
     "Array.NUMERIC);",
     "31"},
};
INSTANTIATE_TEST_SUITE_P(Array, ClassesTest, ::testing::ValuesIn(ARRAY_CASES));

// escape keeps letters and digits and encodes the rest of the tested characters. The bytes C3 A9
// are read as UTF-8: 3 * 64 + 41 = 233, one character. In the names given to ASSetNative, a
// leading digit is the lowest SWF version that sees the member, so "7b" is missing at 6, and an
// empty name still uses up an index: `a` is native 0, escape, and `b` is native 2, parseInt. A
// fourth argument of 2 starts the count there, so `p` is 2 and `q` is 3. A member that was hidden
// before stays hidden when a native replaces it.
const ProgramCase GLOBAL_CASES[] = {
    {8, "trace(escape(\"a b-c\")); trace(escape(\"_.@*+/\")); trace(escape());",
     "a%20b%2Dc|%5F%2E%40%2A%2B%2F|undefined"},
    {8,
     "trace(unescape(\"%41%4\")); trace(unescape(\"%zz1\")); trace(unescape(\"a+b\")); "
     "trace(unescape(\"%0%41\"));",
     "A|z1|a b|A"},
    {8,
     "trace(unescape(\"%C3%A9\").length); trace(unescape(\"%C3%A9\").charCodeAt(0)); "
     "trace(unescape(\"%1%FF\"));",
     "1|233|"},
    {8,
     "trace(parseInt(\"0x1A\")); trace(parseInt(\"012\")); trace(parseInt(\"019\")); trace(parseInt(\" "
     "12abc\"));",
     "26|10|19|12"},
    {8,
     "trace(parseInt(\"-0x10\")); trace(parseInt(\"-0x10\", 36) > 0); trace(parseInt(\"10\", 1));"
     "trace(parseInt(\"-0\")); trace(1 / parseInt(\"-0\"));",
     "NaN|true|NaN|0|Infinity"},
    {8,
     "trace(parseInt(\"ff\", 16)); trace(parseInt(\"z\", 36)); trace(parseInt(\"12\", undefined));"
     "trace(parseInt(\"0x10\", 10)); trace(parseInt(\"-012\")); trace(parseInt()); trace(parseInt(\"\"));",
     "255|35|NaN|10|-10|undefined|NaN"},
    {8,
     "trace(parseFloat(\"3.5e2x\")); trace(1 / parseFloat(\"-0\")); trace(parseFloat(\"x\")); "
     "trace(parseFloat());",
     "350|Infinity|NaN|undefined"},
    {8,
     "trace(isNaN()); trace(isFinite()); trace(isNaN(\"x\")); trace(isFinite(\"1\")); trace(isFinite(1 / "
     "0));",
     "true|false|true|true|false"},
    {8, "trace(NaN); trace(Infinity);", "NaN|Infinity"},
    {8,
     "var e = ASnative(100, 0); trace(e(\"a b\")); trace(ASnative(100, 99)()); trace(ASnative(100));"
     "trace(ASnative(999, 0));",
     "a%20b|undefined|undefined|undefined"},
    {8, "var t = ASnative(100, 4); t(\"via native\");", "via native"},
    {8,
     "var o = {}; ASSetNative(o, 100, \"6a,,7b\"); trace(o.a(\"x y\")); trace(o.b(\"12\"));"
     "trace(o.hasOwnProperty(\"\"));",
     "x%20y|12|false"},
    {6, "var o = {}; ASSetNative(o, 100, \"6a,,7b\"); trace(typeof o.a); trace(typeof o.b);",
     "function|undefined"},
    {8,
     "var o = {a: 1}; ASSetPropFlags(o, \"a\", 1); ASSetNative(o, 100, \"7a\"); trace(typeof o.a);"
     "trace(o.isPropertyEnumerable(\"a\"));",
     "function|false"},
    {8, "var o = {}; ASSetNative(o, 100, \"p,q\", 2); trace(o.p(\"12\")); trace(o.q(\"1.5\"));", "12|1.5"},
    {8, "var o = {}; ASSetNativeAccessor(o, 101, \"x\", 3); trace(o.x == o);", "true"},
    {8, "var o = {}; ASSetNativeAccessor(o, 999, \"x\"); trace(o.hasOwnProperty(\"x\"));", "false"},
    {8, "var f = function() { return ASnative(2, 0)(); }; trace(f()); var o = new f(); trace(typeof o);",
     "false|object"},
    {8, "trace(setInterval(function() {})); trace(setInterval({}, \"m\"));", "undefined|undefined"},
    {8, "trace(updateAfterEvent());", "undefined"},
    {8, "trace(clearTimeout == clearInterval); trace(clearInterval(999));", "true|undefined"},
};
INSTANTIATE_TEST_SUITE_P(Globals, ClassesTest, ::testing::ValuesIn(GLOBAL_CASES));

// fromCharCode stops at a zero or NaN and keeps 16 bits, so 65601 - 65536 = 65 gives "A".
// charAt(4294967296) wraps to index 0. substring swaps bounds in the wrong order: (4, 1) reads 1
// to 4, "bcd". A negative length in substr counts from the end, so (0, -2) on six characters
// leaves "abcd". Without a separator split returns the whole text at SWF 8 but splits at commas at
// SWF 5, and an empty separator gives five characters at 8 and one piece at 5. A limit of -1 gives
// no pieces.
const ProgramCase STRING_CASES[] = {
    {8, "trace(String()); var s = new String(5); trace(s.length); trace(s.valueOf() + 1);", "|1|51"},
    {8, "var o = {}; o.v = String.prototype.valueOf; trace(o.v());", "undefined"},
    {8,
     "trace(String.fromCharCode(72, 105)); trace(String.fromCharCode(72, 0, 105));"
     "trace(String.fromCharCode(72, 0 / 0, 105)); trace(String.fromCharCode(65601));",
     "Hi|H|H|A"},
    {8,
     "var s = \"abc\"; trace(s.charAt(-1)); trace(s.charAt(0 / 0)); trace(s.charAt()); "
     "trace(s.charAt(4294967296));",
     "|a|a|a"},
    {5, "var s = \"abc\"; trace(s.charCodeAt(5)); trace(s.charCodeAt(-1));", "0|NaN"},
    {6, "var s = \"abc\"; trace(s.charCodeAt(5)); trace(s.charCodeAt(1));", "NaN|98"},
    {8,
     "var s = \"abcabc\"; trace(s.indexOf(\"c\")); trace(s.indexOf(\"c\", 3)); trace(s.indexOf(\"c\", 7));"
     "trace(s.indexOf(\"c\", -5)); trace(s.indexOf(\"\", 6)); trace(s.indexOf());",
     "2|5|-1|2|6|undefined"},
    {8,
     "var s = \"abcabc\"; trace(s.lastIndexOf(\"a\")); trace(s.lastIndexOf(\"a\", 2));"
     "trace(s.lastIndexOf(\"a\", 0 / 0)); trace(s.lastIndexOf(\"a\", -1)); trace(s.lastIndexOf(\"\"));",
     "3|0|0|-1|6"},
    {8,
     "var s = \"abcdef\"; trace(s.slice(-2)); trace(s.slice(2, -1)); trace(s.slice(0, 0 / 0)); "
     "trace(s.slice());",
     "ef|cde||undefined"},
    {8,
     "var s = \"abcdef\"; trace(s.substring(4, 1)); trace(s.substring(-3)); trace(s.substr(-2));"
     "trace(s.substr(1, 3)); trace(s.substr(0, -2)); trace(s.substr(2, -1));",
     "bcd|abcdef|ef|bcd|abcd|"},
    {8,
     "var s = \"a,b,c\"; trace(s.split().length); trace(s.split(\",\").join(\"/\")); trace(s.split(\",\", "
     "2).join(\"/\"));"
     "trace(s.split(\",\", -1).length); trace(s.split(\"\").length);",
     "1|a/b/c|a/b|0|5"},
    {5, "var s = \"a,b,c\"; trace(s.split().length); trace(s.split(\"\").length);", "3|1"},
    {8,
     "trace(\"\".split(\",\").length); trace(\"a,,b\".split(\",\").join(\"/\")); "
     "trace(\"aaa\".split(\"aa\").join(\"/\"));",
     "1|a//b|/a"},
    {8, "trace(\"aBc\".toUpperCase()); trace(\"aBc\".toLowerCase()); trace(\"x\".concat(1, \"y\", null));",
     "ABC|abc|x1ynull"},
};
INSTANTIATE_TEST_SUITE_P(String, ClassesTest, ::testing::ValuesIn(STRING_CASES));

// toString with a radix works on a 32-bit integer: 3.7 becomes 11 in binary, NaN becomes 0, and
// infinity becomes the lowest integer, -80000000 in hex. Radix 1 and 37 are out of range and give
// the decimal text. At SWF 6 Boolean converts a string through a number, so "0" and "abc" are
// false; at 8 both are true. The divisions by a result tell zero from negative zero. A missing
// second argument counts as NaN, so Math.min(1) is NaN, yet Math.pow(1) is 1. Math.abs also
// converts its extra argument, hence one call of valueOf.
const ProgramCase NUMBER_CASES[] = {
    {8, "trace(Number()); trace(Number(\"0x1F\")); trace(1 / Number(-0));", "0|31|Infinity"},
    {8,
     "var n = new Number(255); trace(n.toString(16)); trace(new Number(-255).toString(2));"
     "trace(new Number(3.7).toString(2)); trace(new Number(0 / 0).toString(16)); trace(new "
     "Number(0.5).toString(16));"
     "trace(new Number(1 / 0).toString(16));",
     "ff|-11111111|11|0|0|-80000000"},
    {8,
     "var n = new Number(0.5); trace(n.toString(10)); trace(n.toString(1)); trace(n.toString(37)); "
     "trace(n.toString());",
     "0.5|0.5|0.5|0.5"},
    {8, "var o = {}; o.t = Number.prototype.toString; trace(o.t());", "undefined"},
    {8,
     "trace(Number.MAX_VALUE > 1e308); trace(Number.MIN_VALUE > 0); trace(Number.NaN);"
     "trace(Number.NEGATIVE_INFINITY); trace(Number.POSITIVE_INFINITY);",
     "true|true|NaN|-Infinity|Infinity"},
    {8, "trace(Boolean()); trace(Boolean(\"0\")); trace(Boolean(\"abc\"));", "undefined|true|true"},
    {6, "trace(Boolean(\"0\")); trace(Boolean(\"abc\"));", "false|false"},
    {4, "var b = new Boolean(true); trace(b.toString());", "true"},
    {8,
     "var b = new Boolean(false); trace(b.valueOf()); var o = {}; o.v = Boolean.prototype.valueOf; "
     "trace(o.v());",
     "false|undefined"},
    {8,
     "trace(1 / Math.round(-0.5)); trace(Math.round(2.5)); trace(Math.round(-2.5)); trace(1 / "
     "Math.ceil(-0.5));",
     "Infinity|3|-2|Infinity"},
    {8,
     "trace(Math.min()); trace(Math.max()); trace(Math.min(1, 0 / 0)); trace(Math.min(1)); "
     "trace(Math.pow(1));",
     "Infinity|-Infinity|NaN|NaN|1"},
    {6,
     "trace(Math.pow(2)); trace(Math.pow(1)); trace(Math.abs()); trace(Math.atan2(1)); trace(Math.min());"
     "trace(Math.abs(-3));",
     "NaN|1|NaN|NaN|Infinity|3"},
    {8,
     "var calls = 0; var o = {}; o.valueOf = function() { calls++; return 1; }; Math.abs(-1, o); "
     "trace(calls);",
     "1"},
    {8,
     "var ok = true; for (var i = 0; i < 100; i++) { var r = Math.random(); if (r < 0 || r >= 1) ok = false; "
     "}"
     "trace(ok);",
     "true"},
    {8,
     "trace(Math.floor(Math.PI * 1000)); trace(Math.sqrt(16)); trace(Math.atan2(1, 1) * 4 == Math.PI);"
     "trace(ASnative(200, 99)()); trace(Math.E > 2.718);",
     "3141|4|true|NaN|true"},
};
INSTANTIATE_TEST_SUITE_P(Number, ClassesTest, ::testing::ValuesIn(NUMBER_CASES));

// ---- the text helpers ----

std::string utf8(const wstr::WString& s) { return s.to_utf8(); }

TEST(GlobalText, EscapeBytesAndCodepage) {
    // The flag picks the byte form of the same character: two UTF-8 bytes when false, one
    // code-page byte when true.
    EXPECT_EQ(utf8(globals::escape_text(wstr::WString::from_utf8("\xC3\xA9").as_wstr(), false)), "%C3%A9");
    EXPECT_EQ(utf8(globals::escape_text(wstr::WString::from_utf8("\xC3\xA9").as_wstr(), true)), "%E9");
    // The euro sign is byte 0x80 in the code page; a character outside it is "?".
    EXPECT_EQ(
        utf8(globals::escape_text(wstr::WString::from_utf8("\xE2\x82\xAC\xE4\xB8\x80").as_wstr(), true)),
        "%80%3F");
    EXPECT_EQ(utf8(globals::escape_text(wstr::WStr("AZaz09"), false)), "AZaz09");
}

// The same text means different things in the two modes. With the code page, "%C3%A9" is two
// characters, one for each byte, and these take two bytes each in UTF-8; without it, the pair is
// one character.
TEST(GlobalText, UnescapeCodepageAndUtf8) {
    EXPECT_EQ(utf8(globals::unescape_text(wstr::WStr("%E9"), true)), "\xC3\xA9");
    EXPECT_EQ(utf8(globals::unescape_text(wstr::WStr("%80"), true)), "\xE2\x82\xAC");
    EXPECT_EQ(utf8(globals::unescape_text(wstr::WStr("%C3%A9"), false)), "\xC3\xA9");
    EXPECT_EQ(utf8(globals::unescape_text(wstr::WStr("%C3%A9"), true)), "\xC3\x83\xC2\xA9");
}

// escape agrees with Python's urllib.parse.quote(s, safe="") wherever Python
// leaves a byte as it is only for letters and digits (quote also keeps "_.-~").
TEST(GlobalText, EscapeMatchesPercentEncodingOfPython) {
    // The Python text stands inside double quotes for the shell, so it has to use single quotes
    // itself. The range goes past 0x7F to cover two-byte UTF-8 sequences as well as single bytes.
    const char* cmd =
        "python3 -c \"import urllib.parse,sys;"
        "s=''.join(chr(c) for c in range(1,0x180) if c not in (0x2d,0x2e,0x5f,0x7e));"
        "sys.stdout.write(urllib.parse.quote(s,safe=''))\"";
    std::string py;
    if (FILE* p = popen(cmd, "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) py.append(buf, n);
        pclose(p);
    }
    // A failed popen and a command that prints nothing both leave the text empty. Stopping here
    // reports that directly, before the comparison with escape_text.
    ASSERT_FALSE(py.empty());
    wstr::WString in;
    // The range and the four excluded characters must match those in the command above, or the two
    // texts differ for a reason unrelated to escape.
    for (uint32_t c = 1; c < 0x180; ++c)
        if (c != 0x2d && c != 0x2e && c != 0x5f && c != 0x7e) in.push_char(c);
    EXPECT_EQ(utf8(globals::escape_text(in.as_wstr(), false)), py);
}

// An empty `radix` means that the argument was not given, which differs from a NaN radix: "12"
// alone parses, but with NaN as radix the result is NaN.
struct ParseIntCase {
    const char* text;
    std::optional<double> radix;
    double expected;  // NaN: NaN
};

TEST(GlobalText, ParseIntTable) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // At radix 36 the x is a digit worth 33, so "-0x10" is 33 * 1296 + 36 = 42804, without the
    // sign; at 34 it is 33 * 1156 + 34 = 38182. At radix 10 the 0x is skipped and "0x1A" reads as
    // 1. A fractional radix is cut, 36.5 to 36. "-07" is octal, but the 8 in "-08" makes it
    // decimal. 9007199254740993 is 2^53 + 1, which a double cannot hold. The text after "\xC4\x80"
    // is a separate literal because the 1 would otherwise join the hex escape.
    const ParseIntCase cases[] = {
        {"0x1A", std::nullopt, 26},
        {"012", std::nullopt, 10},
        {"019", std::nullopt, 19},
        {" 12abc", std::nullopt, 12},
        {"-0x10", std::nullopt, nan},
        {"-0x10", 16.0, nan},
        {"-0x10", 36.0, 42804},
        {"+0x10", 34.0, 38182},
        {"10", 1.0, nan},
        {"10", 37.0, nan},
        {"10", 36.5, 36},
        {"10", nan, nan},
        {"0x", std::nullopt, nan},
        {"0", std::nullopt, 0},
        {"-07", std::nullopt, -7},
        {"-08", std::nullopt, -8},
        {"  -12", std::nullopt, -12},
        {"\t\n\r 5", std::nullopt, 5},
        {"0x1A", 10.0, 1},
        {"1e3", std::nullopt, 1},
        {"Zz", 36.0, 1295},
        {"\xC4\x80"
         "1",
         std::nullopt, nan},
        {"9007199254740993", std::nullopt, 9007199254740992.0},
    };
    for (const auto& c : cases) {
        double r = globals::parse_int(wstr::WString::from_utf8(c.text).as_wstr(), c.radix);
        // NaN is unequal to itself, so EXPECT_EQ would fail even on a correct NaN.
        if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(r)) << c.text;
        else
            EXPECT_EQ(r, c.expected) << c.text;
    }
    // EXPECT_EQ treats 0 and -0 as equal, so the sign bit is checked by itself.
    EXPECT_FALSE(std::signbit(globals::parse_int(wstr::WStr("-0"), std::nullopt)));
}

// The values at the edge of 32 bits matter most. The lowest integer has no positive counterpart of
// the same width, yet it must print as a minus sign, a 1 and 31 zeros. 1e300 is far out of range
// and becomes that same integer, which is 2 * 8^10 in octal.
TEST(GlobalText, RadixText) {
    EXPECT_EQ(utf8(number::to_string_radix(255, 16)), "ff");
    EXPECT_EQ(utf8(number::to_string_radix(-2147483648.0, 2)), "-10000000000000000000000000000000");
    EXPECT_EQ(utf8(number::to_string_radix(35, 36)), "z");
    EXPECT_EQ(utf8(number::to_string_radix(1e300, 8)), "-20000000000");
}

}  // namespace
}  // namespace vindle::avm1::testing

namespace vindle::avm1::testing {
namespace {

// Gathers what the command writes to standard output. A pipe that cannot be opened and a command
// that prints nothing both give an empty string, so a caller has to check for that before using
// the text.
std::string command_output(const std::string& cmd) {
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

// Splits at newlines without keeping them. Empty lines inside the text stay, which keeps the
// indices of two outputs aligned, while a final newline adds no extra line: "a\n\nb\n" gives "a",
// "" and "b".
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line without a newline ends at the end of the text; `start` then passes the size
        // and the loop stops.
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// The comparator calls and the orders of `sort` and `sortOn` over random arrays
// with every option combination are those of the Python model of the quicksort.
TEST_F(ClassesFixture, SortFollowsTheQuicksortModel) {
    const std::string model = std::string(VINDLE_SOURCE_DIR) + "/core/avm1/tests/sort_model.py";
    // The model runs twice, once to print the program and once to print the lines expected from
    // it. Both runs must produce the same arrays in the same order, since the lines are matched by
    // position alone.
    const std::string js = command_output("python3 " + model + " js");
    const auto expected = lines_of(command_output("python3 " + model + " expected"));
    ASSERT_FALSE(js.empty());
    // Two empty lists would compare as equal, so a model that failed or stopped early must be
    // caught before the comparison.
    ASSERT_GT(expected.size(), 1000u);
    const auto got = run_js(8, js);
    // The loop below indexes both lists with one counter, so equal sizes are a precondition, not
    // just a result.
    ASSERT_EQ(got.size(), expected.size());
    size_t mismatches = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        // The count goes up for a mismatch alone, because the second operand runs only when the
        // lines differ. The first five are printed, and the rest show only in the total below.
        if (got[i] != expected[i] && ++mismatches <= 5)
            ADD_FAILURE() << "line " << i << ": got\n  " << got[i] << "\nexpected\n  " << expected[i];
    }
    EXPECT_EQ(mismatches, 0u);
}

}  // namespace
}  // namespace vindle::avm1::testing

namespace vindle::avm1::testing {
namespace {

// setInterval and setTimeout in both forms put timers in the player's queue;
// firing one calls the function or the method with the arguments given.
TEST_F(ClassesFixture, TimersRunTheirCallbacks) {
    // Four timers are asked for and two remain. The interval with an undefined delay is not
    // created and returns undefined, and the last one is cleared before it can fire. The ids
    // returned start at 1.
    auto bytes = compile_js(
        "var o = {}; o.m = function(a, b) { trace(\"m \" + a + \" \" + b); };"
        "trace(setInterval(o, \"m\", 100, 1, 2));"
        "trace(setTimeout(function(x) { trace(\"f \" + x); }, 50, \"y\"));"
        "trace(setInterval(o, \"m\", undefined));"
        "var t = setInterval(function() { trace(\"never\"); }, 10); clearInterval(t);",
        8);
    // One mutation scope throughout: the queue here is not traced by the arena.
    std::string first;
    log.traces.clear();
    with_context(8, [&](Activation& a) {
        ASSERT_TRUE(a.run_actions(slice_of(bytes, 8)));
        // The setup output is copied before the log is cleared, so that the lines traced by firing
        // timers can be compared by themselves.
        first = joined(log.traces);
        EXPECT_EQ(timers.size(), 2u);
        log.traces.clear();
        // Four updates of 50 ms cover 200 ms in all. They run inside the callback because
        // fire_timer needs the context of the live activation.
        for (int i = 0; i < 4; ++i)
            timers.update(50, [&](TimerCallback& cb, int32_t) { return globals::fire_timer(a.context, cb); });
    });
    EXPECT_EQ(first, "1|2|undefined");
    // At 50 ms the one-shot timer, at 100 and 200 ms the interval.
    EXPECT_EQ(joined(log.traces), "f y|m 1 2|m 1 2");
    // The one-shot timer has left the queue after firing; the 100 ms interval stays.
    EXPECT_EQ(timers.size(), 1u);
}

TEST_F(ClassesFixture, UpdateAfterEventAsksForARender) {
    // Cleared first, so that a true value afterwards can only come from the script.
    needs_render = false;
    run_js(8, "updateAfterEvent();");
    EXPECT_TRUE(needs_render);
}

// Declared lengths far beyond the elements present: the walks end with the
// execution-time error instead of running for minutes or exhausting memory,
// and apply builds no argument list beyond what the object holds.
TEST_F(ClassesFixture, HugeDeclaredLengthsEndInAnOrderlyWay) {
    // The short limit lets the three walks over 2147483647 positions reach their timeout quickly.
    // It must be set before run_js, as the time allowed belongs to the run.
    max_duration = std::chrono::milliseconds(200);
    EXPECT_EQ(joined(run_js(8, "var o = {length: 2147483647}; o.j = Array.prototype.join; o.j();")),
              "error: ExecutionTimeout");
    EXPECT_EQ(joined(run_js(8, "var o = {length: 2147483647}; o.r = Array.prototype.reverse; o.r();")),
              "error: ExecutionTimeout");
    EXPECT_EQ(joined(run_js(8, "var a = []; a.length = 2147483647; a.sort();")), "error: ExecutionTimeout");
    // The long limit comes back so that the cases below do not lean on the short one. The slice
    // still reports ExecutionTimeout, but there the number of values is the cause.
    max_duration = std::chrono::seconds(60);
    // Beyond the values one native may gather, the call ends at once.
    EXPECT_EQ(joined(run_js(8, "var o = {length: 20000000}; o.s = Array.prototype.slice; o.s();")),
              "error: ExecutionTimeout");
    // The highest index held is 70000, so apply passes 70001 arguments, not the declared
    // 2147483647. A negative length passes none. A small declared length is kept even with no
    // elements behind it, so the last call gets 3 arguments.
    EXPECT_EQ(joined(run_js(8,
                            "var f = function() { return arguments.length; };"
                            "trace(f.apply(null, {length: 2147483647, 0: 1, 70000: 2}));"
                            "trace(f.apply(null, {length: -5}));"
                            "trace(f.apply(null, {length: 3}));")),
              "70001|0|3");
}

}  // namespace
}  // namespace vindle::avm1::testing

namespace vindle::avm1::testing {
namespace {

// unescape undoes escape for every character up to U+017F, in both code-page
// modes for the characters Windows-1252 has.
TEST(GlobalText, UnescapeUndoesEscape) {
    wstr::WString in;
    for (uint32_t c = 1; c < 0x180; ++c) in.push_char(c);
    // The escaped text is a temporary that lives until the end of the full expression, so the view
    // handed to unescape_text stays valid during the call.
    auto round = globals::unescape_text(globals::escape_text(in.as_wstr(), false).as_wstr(), false);
    EXPECT_EQ(round.to_utf8(), in.to_utf8());
    // U+0080 to U+009F are left out because Windows-1252 uses most of those byte values for other
    // characters. Byte 0x80, for example, is the euro sign, so U+0080 would not come back as
    // itself.
    wstr::WString latin;
    for (uint32_t c = 1; c < 0x100; ++c)
        if (c < 0x80 || c >= 0xA0) latin.push_char(c);
    auto round_cp = globals::unescape_text(globals::escape_text(latin.as_wstr(), true).as_wstr(), true);
    EXPECT_EQ(round_cp.to_utf8(), latin.to_utf8());
}

// System.useCodepage reaches escape and unescape through the player's settings.
TEST_F(ClassesFixture, UseCodepageSwitchesTheByteForm) {
    SystemSettings settings;
    // The fixture holds a plain pointer to this local object, so the programs see each change to
    // `settings` made between the runs.
    system = &settings;
    settings.use_codepage = false;
    EXPECT_EQ(joined(run_js(8, "trace(escape(unescape(\"%C3%A9\")));")), "%C3%A9");
    settings.use_codepage = true;
    // In code-page mode the single byte E9 is character 233 and is written back as one byte, where
    // the run above needed two.
    EXPECT_EQ(joined(run_js(8, "trace(escape(unescape(\"%E9\"))); trace(unescape(\"%E9\").charCodeAt(0));")),
              "%E9|233");
    // `settings` is destroyed when the test body ends, so the pointer must not outlive it in the
    // fixture.
    system = nullptr;
}

// Object and array literals, and element names given as numbers: what a
// literal stores (order, duplicates, case rules, the prototype link, inherited
// setters and watchers met while it is filled) and how a whole-number name reads
// and writes, on the generic and the decoded path alike.
std::string literal_elements(int count) {
    std::string s;
    // The element at index i is ten times i, so a value read back tells which index it came from.
    // The separator is written before each element but the first: a count of 3 gives "0, 10, 20".
    for (int i = 0; i < count; ++i) s += (i ? ", " : "") + std::to_string(i * 10);
    return s;
}

// This string and the two built from it must stand above LITERAL_CASES. Objects at namespace scope
// in one source file are initialized in the order of their definitions, and the table takes the
// c_str() of the finished texts.
const std::string LONG_ARRAY = "var a = [" + literal_elements(70) + "];";
// The joined length checks all the elements at once: one digit for 0, 9 * 2 for 10 to 90, 60 * 3
// for 100 to 690 and one for the pushed 1 make 200.
const std::string LONG_READS =
    LONG_ARRAY +
    "trace(a[0] + \",\" + a[8] + \",\" + a[\"63\"] + \",\" + a[64] + \",\" + a[69] + \",\" + a.length); "
    "a.push(1); trace(a.length); trace(a.join(\"\").length);";
// Meant for a version below 7, where LENGTH and length are one name. The sum is 90 + 650 = 740.
const std::string LONG_READS_FOLDED = LONG_ARRAY + "trace(a.LENGTH); trace(a[\"9\"] + a[65]);";

// In the loop cases with a late setter, "oos2-s3-" reads as two rounds with an own `x`, then two
// in which the setter takes 2 and 3 and nothing is stored. In the case that reads elements in a
// loop, each round adds 4 and the growing a[2], so 4 * 4 + 5 + 6 + 7 + 8 = 42. A cached answer
// that missed the write to a[2] would give a smaller sum. The getter that returns ++n shows that
// it runs once per read: 1, 2, 3.
const ProgramCase LITERAL_CASES[] = {
    // Enumeration runs from the last written member to the first.
    {8, "var o = {a: 1, b: 2, c: 3}; var s = \"\"; for (var k in o) s += k + o[k]; trace(s);", "a1b2c3"},
    // The last pair is written first, so the first of two equal names wins.
    {8, "var o = {a: 1, a: 2}; var n = 0; for (var k in o) n++; trace(o.a); trace(n);", "1|1"},
    // Below SWF 7 names differing in case are one member, named as first written.
    {6, "var o = {A: 1, a: 2}; var n = 0; for (var k in o) n++; trace(o.a); trace(n); trace(k);", "1|1|a"},
    {7, "var o = {A: 1, a: 2}; var n = 0; for (var k in o) n++; trace(o.a); trace(n);", "2|2"},
    // An empty name stores nothing.
    {8, "var o = {\"\": 5, a: 1}; var n = 0; for (var k in o) n++; trace(n);", "1"},
    // A setter inherited from Object.prototype takes the member and stores nothing.
    {8,
     "var log = \"\"; Object.prototype.addProperty(\"x\", function() { return 7; }, function(v) { log += "
     "\"set\" + v; }); var o = {x: 5, y: 1}; trace(log); trace(o.x); trace(o.hasOwnProperty(\"x\")); "
     "trace(o.y);",
     "set5|7|false|1"},
    // A setter that watches a member written after it: the watcher sees that write.
    {8,
     "Object.prototype.addProperty(\"x\", function() { return 0; }, function(v) { this.watch(\"y\", "
     "function(n, old, nv) { return nv * 10; }); }); var o = {y: 2, x: 1}; trace(o.y);",
     "20"},
    // A prototype link written by the literal is the chain for the members after it.
    {8,
     "var p = {}; p.addProperty(\"x\", function() { return \"got\"; }, function(v) { trace(\"set \" + v); "
     "}); var o = {x: 1, __proto__: p}; trace(o.x); trace(o.hasOwnProperty(\"x\"));",
     "set 1|got|false"},
    // Literals made in a loop meet a setter added on the way: on Object.prototype
    // itself, and on an object further up its chain.
    {8,
     "var log = \"\"; var t = 0; for (var i = 0; i < 4; i++) { if (i == 2) "
     "Object.prototype.addProperty(\"x\", function() { return 7; }, function(v) { log += \"s\" + v; }); "
     "var o = {x: i, y: i}; t += o.y; log += o.hasOwnProperty(\"x\") ? \"o\" : \"-\"; } trace(log); "
     "trace(t);",
     "oos2-s3-|6"},
    {8,
     "var q = {ap: Object.prototype.addProperty}; q.__proto__ = null; Object.prototype.__proto__ = q; var "
     "log = \"\"; for (var i = 0; i < 4; i++) { if (i == 2) q.ap(\"x\", function() { return 7; }, "
     "function(v) { log += \"s\" + v; "
     "}); var o = {x: i}; log += o.hasOwnProperty(\"x\") ? \"o\" : \"-\"; } trace(log);",
     "oos2-s3-"},
    // A setter that runs a script while the literal is filled: the members
    // written after it keep their values.
    {8,
     "Object.prototype.addProperty(\"b\", function() { return 0; }, function(v) { var s = [v, v + 1, v + 2, "
     "v + 3, v + 4, v + 5, [v, v], {p: v, q: v}]; this.sum = s.slice(0, 6).join(\"+\"); }); for (var i = 0; "
     "i < 2; i++) { var o = {a: 1, b: 2, c: 3, d: 4, e: 5}; trace(o.a + \",\" + o.c + \",\" + o.d + \",\" + "
     "o.e + \",\" + o.sum); }",
     "1,3,4,5,2+3+4+5+6+7|1,3,4,5,2+3+4+5+6+7"},
    // Members read from a new object each round (the site's cache never holds):
    // a member hidden at the version reads through to the prototype, names fold
    // case below SWF 7, and an own getter runs.
    {6,
     "Object.prototype.x = \"proto\"; var s = \"\"; var n = 0; for (var i = 0; i < 3; i++) { var o = {x: "
     "\"own\" + i, Ab: i}; if (i == 1) ASSetPropFlags(o, \"x\", 1024); o.addProperty(\"g\", function() { "
     "return ++n; }, null); s += o.x + \",\" + o.ab + \",\" + o.g + \";\"; } trace(s);",
     "own0,0,1;proto,1,2;own2,2,3;"},
    {7,
     "Object.prototype.x = \"proto\"; var s = \"\"; var n = 0; for (var i = 0; i < 3; i++) { var o = {x: "
     "\"own\" + i, Ab: i}; if (i == 1) ASSetPropFlags(o, \"x\", 1024); o.addProperty(\"g\", function() { "
     "return ++n; }, null); s += o.x + \",\" + o.ab + \",\" + o.g + \";\"; } trace(s);",
     "own0,undefined,1;own1,undefined,2;own2,undefined,3;"},
    // Arrays: elements from the last, the hidden members, the class.
    {8,
     "var a = [10, 20, 30]; var s = \"\"; for (var k in a) s += k + \":\" + a[k] + \" \"; trace(s); "
     "trace(a.length); trace(a.constructor == Array); trace(a.__proto__ == Array.prototype); "
     "trace(a instanceof Array); trace(a.hasOwnProperty(\"length\"));",
     "2:30 1:20 0:10 |3|true|true|true|true"},
    // Long literals: every element found by its name, in either case rule.
    {8, LONG_READS.c_str(), "0,80,630,640,690,70|71|200"},
    {6, LONG_READS_FOLDED.c_str(), "70|740"},
    // Whole-number names are the names they convert to, on arrays and objects.
    {8,
     "var o = {}; o[\"1\"] = \"s\"; trace(o[1]); o[2] = \"t\"; trace(o[\"2\"]); trace(o[2.0]); "
     "var a = [5, 6]; a[3] = 9; trace(a.length); trace(a[1.5]); a[1.5] = \"h\"; trace(a[\"1.5\"]); "
     "trace(a[-0]); var b = []; b[1023] = 1; b[1024] = 2; trace(b.length + \" \" + b[\"1023\"] + "
     "b[\"1024\"]); trace(b[1e3 + 23]);",
     "s|t|t|4|undefined|h|5|1025 12|1"},
    // The same reads in a loop, where the decoded path's member cache answers.
    {8,
     "var a = [3, 4, 5]; var o = {k: a}; var t = 0; for (var i = 0; i < 4; i++) { t += o.k[1] + a[2]; "
     "a[2] = a[2] + 1; o[i] = i; } trace(t); trace(o[3] + o[\"2\"]); var b = [1, 2]; for (var j = 0; j < 3; "
     "j++) b[j] = b[j] * 2; trace(b.join());",
     "42|5|2,4,NaN"},
    // A getter read by name, also where the site's cache has no answer, and one
    // that throws out of the loop.
    {8,
     "var o = {}; o.addProperty(\"g\", function() { var t = [1, 2]; return t[0] + t[1]; }, null); var s = 0; "
     "for (var i = 0; i < 3; i++) s += o.g; trace(s); try { var p = {}; p.addProperty(\"h\", function() { "
     "throw \"boom\"; }, null); for (var j = 0; j < 2; j++) trace(p.h); } catch (e) { trace(\"caught \" + "
     "e); "
     "}",
     "9|caught boom"},
};

// The parameter pairs a program with a decode mode. ClassesTest cannot take these rows because its
// parameter is the program alone.
class LiteralsTest : public ClassesFixture,
                     public ::testing::WithParamInterface<std::tuple<ProgramCase, Avm1::DecodeMode>> {};

TEST_P(LiteralsTest, ProgramPrints) {
    const auto& [c, mode] = GetParam();
    const auto bytes = compile_js(c.source, c.swf);
    log.traces.clear();
    with_context(c.swf, [&](Activation& a) {
        // The mode has to be set before run_actions, as it governs how the actions are run. This
        // is why the test opens the context itself and does not go through run_js.
        a.avm1().decode_mode = mode;
        auto r = a.run_actions(slice_of(bytes, c.swf));
        // An uncaught error becomes a line of the output, so the comparison fails with its text
        // and still shows what was traced before it.
        if (!r) log.traces.push_back("error: " + debug_string(r.error()));
    });
    EXPECT_EQ(joined(log.traces), c.expected) << c.source;
}
// Combine makes the full product, so each row runs once under Never and once under Always. Both
// runs are held to the same expected text, so a difference between the two paths fails in at least
// one of them.
INSTANTIATE_TEST_SUITE_P(Literals, LiteralsTest,
                         ::testing::Combine(::testing::ValuesIn(LITERAL_CASES),
                                            ::testing::Values(Avm1::DecodeMode::Never,
                                                              Avm1::DecodeMode::Always)));

}  // namespace
}  // namespace vindle::avm1::testing
