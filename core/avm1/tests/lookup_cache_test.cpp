// Lookup caches: a read site answers from its cache while nothing that could
// change the answer happened, and gives the new answer after each write that
// could. Each program reads at one site in a loop, makes the write between the
// two rounds, and must print what an uncached lookup gives, on the generic and
// the decoded path.
#include "core/avm1/tests/classes_test_util.hpp"

namespace vindle::avm1::testing {
namespace {

class LookupCacheTest : public ClassesFixture, public ::testing::WithParamInterface<ProgramCase> {
protected:
    std::string run_in(Avm1::DecodeMode mode, const ProgramCase& c) {
        auto bytes = compile_js(c.source, c.swf);
        log.traces.clear();
        with_context(c.swf, [&](Activation& a) {
            a.avm1().decode_mode = mode;
            auto r = a.run_actions(slice_of(bytes, c.swf));
            if (!r) log.traces.push_back("error: " + debug_string(r.error()));
        });
        return joined(log.traces);
    }
};

TEST_P(LookupCacheTest, AnswersAfterEachWrite) {
    const ProgramCase& c = GetParam();
    EXPECT_EQ(run_in(Avm1::DecodeMode::Never, c), c.expected) << "generic path";
    EXPECT_EQ(run_in(Avm1::DecodeMode::Always, c), c.expected) << "decoded path";
}

// `o` inherits x = 1 from `p`; `m` sits between them when a case needs a middle link.
#define LOOP(setup, read, write)                                                               \
    "var p = {x: 1}; var o = {}; o.__proto__ = p; " setup                                      \
    " var out = ''; for (var i = 0; i < 3; i++) { out += " read " + ','; if (i == 0) { " write \
    " } } trace(out);"

const ProgramCase WRITES[] = {
    // a value on the prototype changes in place
    {8, LOOP("", "o.x", "p.x = 7;"), "1,7,7,"},
    // the receiver gains the name
    {8, LOOP("", "o.x", "o.x = 5;"), "1,5,5,"},
    // the receiver loses the name, the prototype answers again
    {8, LOOP("o.x = 2;", "o.x", "delete o.x;"), "2,1,1,"},
    // the prototype loses the name
    {8, LOOP("", "o.x", "delete p.x;"), "1,undefined,undefined,"},
    // a link between receiver and holder gains the name
    {8, LOOP("var m = {}; m.__proto__ = p; o.__proto__ = m;", "o.x", "m.x = 4;"), "1,4,4,"},
    // the prototype link of the receiver, and of a middle link
    {8, LOOP("", "o.x", "o.__proto__ = {x: 3};"), "1,3,3,"},
    {8, LOOP("var m = {}; m.__proto__ = p; o.__proto__ = m;", "o.x", "m.__proto__ = {x: 6};"), "1,6,6,"},
    // a getter on the receiver, and on the prototype over a stored value
    {8, LOOP("", "o.x", "o.addProperty('x', function () { return 9; }, null);"), "1,9,9,"},
    {8, LOOP("", "o.x", "p.addProperty('x', function () { return 8; }, null);"), "1,8,8,"},
    // an own stored value hidden at this version by its attributes
    {5, LOOP("o.x = 2;", "o.x", "ASSetPropFlags(o, 'x', 128);"), "2,1,1,"},
    // __resolve answers a name the chain stops having
    {8, LOOP("", "o.x", "delete p.x; p.__resolve = function (n) { return 'r' + n; };"), "1,rx,rx,"},
    {8, LOOP("", "o.y", "o.__resolve = function (n) { return 'r' + n; };"), "undefined,ry,ry,"},
    // below SWF 7 names of another case are the same name
    {6, LOOP("", "o.x", "o.X = 5;"), "1,5,5,"},
    {7, LOOP("", "o.x", "o.X = 5;"), "1,1,1,"},
    {6, LOOP("", "o.x", "o.__PROTO__ = {x: 3};"), "1,3,3,"},
    {6, LOOP("o.x = 2;", "o.x", "o.X = 4;"), "2,4,4,"},
    // an object literal takes the Object prototype of the moment
    {8, LOOP("Object.prototype.z = 1;", "({}).z", "Object.prototype = {z: 2};"), "1,2,2,"},
    {8, LOOP("Object.prototype.z = 1;", "({}).z", "Object.prototype.z = 3;"), "1,3,3,"},
    // a watcher set between two writes at one site sees the second
    {8,
     "var o = {x: 0}; var out = ''; for (var i = 1; i < 3; i++) { o.x = i; out += o.x + ','; if (i == 1) "
     "o.watch('x', function (n, old, v) { return v * 10; }); } trace(out);",
     "1,20,"},
    // writes at one site: the entry made read-only, given a setter, the object made a prototype's link
    {8,
     "var o = {x: 0}; var out = ''; for (var i = 1; i < 3; i++) { o.x = i; out += o.x + ','; if (i == 1) "
     "ASSetPropFlags(o, 'x', 4); } trace(out);",
     "1,1,"},
    {8,
     "var o = {x: 0}; var out = ''; for (var i = 1; i < 3; i++) { o.x = i; out += o.x + ','; if (i == 1) "
     "o.addProperty('x', function () { return 'g'; }, function (v) { trace('set ' + v); }); } trace(out);",
     "set 2|1,g,"},
    {8,
     "var o = {x: 0}; var out = ''; for (var i = 1; i < 3; i++) { o.__proto__ = i == 1 ? {y: 1} : {y: 2}; "
     "out += o.y + ','; } trace(out);",
     "1,2,"},
    // names through the scope chain: a timeline variable written, and one absent until defined (the
    // runs share their globals: the program deletes what an earlier run defined)
    {8,
     "var v = 1; function f() { return v; } var out = ''; for (var i = 0; i < 3; i++) { out += f() + ','; "
     "if (i == 0) v = 4; if (i == 1) v = 7; } trace(out);",
     "1,4,7,"},
    {8,
     "delete w; function g() { return typeof w; } var out = ''; for (var i = 0; i < 3; i++) { out += g() + "
     "','; if (i == 0) w = 2; } trace(out);",
     "undefined,number,number,"},
    // another object at the same site
    {8,
     "var a = {x: 1}; var b = {x: 2}; var out = ''; for (var i = 0; i < 4; i++) { var t = i % 2 == 0 ? a : "
     "b; out += t.x + ','; } trace(out);",
     "1,2,1,2,"},
};
// The same reads with the objects in a function's registers (the decoded path
// reads a register's member as one op).
#define IN_FUNCTION(body) "function run() { " body " } run();"
const ProgramCase WRITES_IN_FUNCTIONS[] = {
    {8, IN_FUNCTION(LOOP("", "o.x", "p.x = 7;")), "1,7,7,"},
    {8, IN_FUNCTION(LOOP("", "o.x", "o.x = 5;")), "1,5,5,"},
    {8, IN_FUNCTION(LOOP("o.x = 2;", "o.x", "delete o.x;")), "2,1,1,"},
    {8, IN_FUNCTION(LOOP("", "o.x", "delete p.x;")), "1,undefined,undefined,"},
    {8, IN_FUNCTION(LOOP("var m = {}; m.__proto__ = p; o.__proto__ = m;", "o.x", "m.x = 4;")), "1,4,4,"},
    {8, IN_FUNCTION(LOOP("", "o.x", "o.__proto__ = {x: 3};")), "1,3,3,"},
    {8, IN_FUNCTION(LOOP("", "o.x", "o.addProperty('x', function () { return 9; }, null);")), "1,9,9,"},
    {8, IN_FUNCTION(LOOP("", "o.x", "p.addProperty('x', function () { return 8; }, null);")), "1,8,8,"},
    {5, IN_FUNCTION(LOOP("o.x = 2;", "o.x", "ASSetPropFlags(o, 'x', 128);")), "2,1,1,"},
    {8, IN_FUNCTION(LOOP("", "o.x", "delete p.x; p.__resolve = function (n) { return 'r' + n; };")),
     "1,rx,rx,"},
    {6, IN_FUNCTION(LOOP("", "o.x", "o.X = 5;")), "1,5,5,"},
    {7, IN_FUNCTION(LOOP("", "o.x", "o.X = 5;")), "1,1,1,"},
    {8,
     IN_FUNCTION("var o = {x: 0}; var out = ''; for (var i = 1; i < 3; i++) { o.x = i; out += o.x + ','; if "
                 "(i == 1) o.watch('x', function (n, old, v) { return v * 10; }); } trace(out);"),
     "1,20,"},
    {8,
     IN_FUNCTION("var a = {x: 1}; var b = {x: 2}; var out = ''; for (var i = 0; i < 4; i++) { var t = i % 2 "
                 "== 0 ? a : b; out += t.x + ','; } trace(out);"),
     "1,2,1,2,"},
    // a member whose value is a string, and one read from a value that is no object
    {8,
     IN_FUNCTION("var o = {s: 'a'}; var n = 5; var out = ''; for (var i = 0; i < 3; i++) { out += o.s + "
                 "n.x + ','; if (i == 0) { o.s = 'b'; n = {x: 1}; } } trace(out);"),
     "aundefined,b1,b1,"},
};

// Literals made at one site in a loop, the first changed after it is made (or
// the chain between rounds), then all of them read (or written and read) at one
// site: each answers as an uncached read of it would.
#define OBJECTS(change, reads)                                                                           \
    "var list = []; for (var i = 0; i < 3; i++) { var o = {k: i, v: 10 + i}; list.push(o); if (i == 0) " \
    "{ " change " } } var out = ''; for (var j = 0; j < 3; j++) { " reads " } trace(out);"
#define ARRAYS(change)                                                                                     \
    "var list = []; for (var i = 0; i < 3; i++) { var a = [i, i + 1]; list.push(a); if (i == 0) { " change \
    " } } var out = ''; for (var j = 0; j < 3; j++) out += list[j][1] + '/' + list[j].length + ','; "      \
    "trace(out);"
#define READ_V "out += list[j].v + ',';"
const ProgramCase LITERALS[] = {
    {8, OBJECTS("", READ_V), "10,11,12,"},
    // the first gains a getter, loses the name, is hidden the name, gets another prototype link
    {8, OBJECTS("o.addProperty('v', function () { return 'g'; }, null);", READ_V), "g,11,12,"},
    {8, OBJECTS("delete o.v;", READ_V), "undefined,11,12,"},
    {5, OBJECTS("ASSetPropFlags(o, 'v', 128);", READ_V), ",11,12,"},
    {8, OBJECTS("delete o.v; o.__proto__ = {v: 'p'};", READ_V), "p,11,12,"},
    // the first gains a name the others have not
    {8, OBJECTS("o.w = 1;", "out += list[j].w + list[j].v + ',';"), "11,NaN,NaN,"},
    // writes at one site: the first made read-only, given a setter
    {8, OBJECTS("ASSetPropFlags(o, 'v', 4);", "list[j].v = 'w' + j; " READ_V), "10,w1,w2,"},
    {8,
     OBJECTS("o.addProperty('v', function () { return 'g'; }, function (x) { trace('set ' + x); });",
             "list[j].v = 'w' + j; " READ_V),
     "set w0|g,w1,w2,"},
    // a setter on the Object prototype from the second round on: the later literals call it
    {8,
     OBJECTS("Object.prototype.addProperty('v', function () { return 'G'; }, function (x) { trace('set ' + "
             "x); });",
             READ_V " if (j == 2) delete Object.prototype.v;"),
     "set 11|set 12|10,G,G,"},
    // another Object prototype from the second round on, read through the chain
    {8,
     "var P = Object.prototype; var list = []; for (var i = 0; i < 3; i++) { list.push({k: i}); if (i == 0) "
     "Object.prototype = {z: 'new'}; } var out = ''; for (var j = 0; j < 3; j++) out += list[j].z + ','; "
     "Object.prototype = P; trace(out);",
     "undefined,new,new,"},
    {8,
     "var P = Object.prototype; var list = []; for (var i = 0; i < 3; i++) { list.push({k: i}); if (i == 1) "
     "Object.prototype = {z: 'new'}; } var out = ''; for (var j = 2; j >= 0; j--) out += list[j].z + ','; "
     "Object.prototype = P; trace(out);",
     "new,undefined,undefined,"},
    // the first's prototype link made enumerable: the later literals' links are not
    {8,
     OBJECTS("ASSetPropFlags(o, '__proto__', 0, 1);",
             "var keys = ''; for (var n in list[j]) keys += n; out += keys + ',';"),
     "kv__proto__,kv,kv,"},
    // names of one member below SWF 7 in another case: one member, the later value
    {6, OBJECTS("", "var t = {a: j, A: j + 10}; out += t.A + ',';"), "0,1,2,"},
    {7, OBJECTS("", "var t = {a: j, A: j + 10}; out += t.A + ',';"), "10,11,12,"},
    // arrays: the first given an element, one deleted, a getter
    {8, ARRAYS(""), "1/2,2/2,3/2,"},
    {8, ARRAYS("a[4] = 'x';"), "1/5,2/2,3/2,"},
    {8, ARRAYS("delete a[1];"), "undefined/2,2/2,3/2,"},
    {8, ARRAYS("a.addProperty('1', function () { return 'g'; }, null);"), "g/2,2/2,3/2,"},
};
#define IN_FUNCTION(body) "function run() { " body " } run();"
const ProgramCase LITERALS_IN_FUNCTIONS[] = {
    {8, IN_FUNCTION(OBJECTS("", READ_V)), "10,11,12,"},
    {8, IN_FUNCTION(OBJECTS("o.addProperty('v', function () { return 'g'; }, null);", READ_V)), "g,11,12,"},
    {8, IN_FUNCTION(OBJECTS("delete o.v;", READ_V)), "undefined,11,12,"},
    {8, IN_FUNCTION(OBJECTS("delete o.v; o.__proto__ = {v: 'p'};", READ_V)), "p,11,12,"},
    {8, IN_FUNCTION(OBJECTS("ASSetPropFlags(o, 'v', 4);", "list[j].v = 'w' + j; " READ_V)), "10,w1,w2,"},
    {8, IN_FUNCTION(ARRAYS("a[4] = 'x';")), "1/5,2/2,3/2,"},
    {8, IN_FUNCTION(ARRAYS("delete a[1];")), "undefined/2,2/2,3/2,"},
};
#undef READ_V
#undef ARRAYS
#undef OBJECTS
#undef IN_FUNCTION
#undef LOOP

INSTANTIATE_TEST_SUITE_P(Writes, LookupCacheTest, ::testing::ValuesIn(WRITES));
INSTANTIATE_TEST_SUITE_P(WritesInFunctions, LookupCacheTest, ::testing::ValuesIn(WRITES_IN_FUNCTIONS));
INSTANTIATE_TEST_SUITE_P(Literals, LookupCacheTest, ::testing::ValuesIn(LITERALS));
INSTANTIATE_TEST_SUITE_P(LiteralsInFunctions, LookupCacheTest, ::testing::ValuesIn(LITERALS_IN_FUNCTIONS));

}  // namespace
}  // namespace vindle::avm1::testing
