// Programs compiled by the class-library compiler's body compiler, run on the
// interpreter: their trace lines against node running the same text (where it
// is JavaScript too) or against the lines written here, and every body they
// hold through the verifier.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "as3c/parser.hpp"
#include "as3c/tests/test_env.hpp"
#include "core/avm2/tests/stand_in.hpp"
#include "core/avm2/verify.hpp"
#include "swf/avm2/write.hpp"
#include "tests/tools/avm2run/runtime.hpp"

namespace vindle::avm2 {
namespace {

namespace sa = swf::avm2;

// What compile hands to run_program. If errors is not empty, abc is not to be used: after a parse
// error it is still the empty file it was created as, and after a compile error it is whatever the
// environment held by then.
struct Compiled {
    sa::AbcFile abc;
    std::vector<std::string> errors;
};

// Works in two stages that report through one list. Parse errors end the work before the body
// compiler gets the tree; otherwise compile_program fills the environment, which holds both its
// errors and the finished file. Nothing is asserted here, so the caller has to look at errors
// before it uses abc.
Compiled compile(const std::string& source) {
    Compiled out;
    auto parsed = as3c::parse(source, "test.as", 0);
    if (!parsed.ok()) {
        out.errors = parsed.errors;
        return out;
    }
    // A new environment for each program keeps the errors and methods of one out of the next, so
    // the method indices that verify_all reports count within this program alone.
    as3c::testing::TestEnv env;
    as3c::testing::compile_program(env, parsed.file);
    out.errors = env.errors;
    // The file is moved out because env ends with this function. The errors were copied just
    // before, and nothing reads env after the move.
    out.abc = std::move(env.abc);
    return out;
}

// The frame a method is called in: the script initializer with no outer
// scope, class initializers under the global object, every other method
// under the global object and its class (or, for closures, more).
FrameShape frame_of(const sa::AbcFile& abc, uint32_t method) {
    // Looks the index up among the script initializers, then among the class initializers. What
    // neither loop finds falls through to the last line: functions, closures, methods and also
    // constructors, because a constructor is the init_method of an entry in instances, not of one
    // in classes.
    for (const auto& s : abc.scripts)
        if (s.init_method.value == method) return FrameShape{0, true};
    for (const auto& c : abc.classes)
        if (c.init_method.value == method) return FrameShape{1, true};
    return FrameShape{1, false};
}

// Verifies every body of `abc` in a fresh domain; gives the failures.
std::vector<std::string> verify_all(avm2run::Runtime& rt, const sa::AbcFile& abc) {
    // The callback adds to this list by reference. A method that fails is noted with its index and
    // the walk goes on, so one run can name several. Only a failure to load the classes ends it
    // early, since the loops after it look into them.
    std::vector<std::string> failures;
    rt.run([&](Activation& act) {
        // The unit gets a shared copy of the file, so the caller's abc stays with the caller,
        // which run_program relies on when it writes the same file to bytes afterwards.
        auto unit = TranslationUnit::from_abc(act.gc(), std::make_shared<sa::AbcFile>(abc), act.domain(),
                                              std::string("as3c"), {});
        // Classes come before methods because the list is used twice below: to bind the methods,
        // and then to find the class of each constructor. An error is turned into text inside the
        // callback, as to_string needs the activation, which is at hand only there.
        auto classes = testing::load_in_dependency_order(act, unit);
        if (!classes) {
            failures.push_back("classes: " + classes.error().to_string(act));
            return;
        }
        // Methods belong to their classes, as making the class objects binds
        // them: super operations need the class.
        for (const auto& cls : *classes) {
            // An entry can be null. It is passed over here and tested for again before bound_class
            // is set from the same list.
            if (!cls) continue;
            (void)Class::bind_methods(cls, act);
            // The class that c_class gives, when there is one, has methods of its own. They are
            // bound in the same way, so that they too come to the verifier with their class known.
            if (auto c = cls->c_class()) (void)Class::bind_methods(c, act);
        }
        for (uint32_t i = 0; i < abc.methods.size(); ++i) {
            // A method without a body, such as a native one or one declared in an interface, has
            // no code to verify.
            if (!abc.methods[i].body) continue;
            // The index i is used throughout for the same method: to load it, to find its frame in
            // frame_of, to match it with a constructor and to name it in a failure.
            auto m = unit->load_method(i, false, act);
            if (!m) {
                failures.push_back("method " + std::to_string(i) + ": " + m.error().to_string(act));
                continue;
            }
            // Methods that the class binding above reached are bound already and keep their class.
            // The rest, such as constructors, script initializers and functions outside a class,
            // are marked here. The barrier comes before the writes, as the method may now point to
            // a class that the collector has to know of. Entry c of instances belongs to entry c
            // of the class list, so one index walks both and the shorter list ends the loop. A
            // function that is no constructor finds no match and gets no class.
            if (!(*m)->bound) {
                act.gc().write_barrier(m->data());
                (*m)->bound = true;
                // Initializers belong to their class, as making the class
                // object binds them: super operations need it.
                for (uint32_t c = 0; c < abc.instances.size() && c < classes->size(); ++c)
                    if (abc.instances[c].init_method.value == i && (*classes)[c])
                        (*m)->bound_class = (*classes)[c];
            }
            // A method whose info does not resolve is noted and left out of verification, so it
            // gives one failure and not a second one that merely follows from the first.
            if (auto r = Method::resolve_info(act, *m); !r) {
                failures.push_back("method " + std::to_string(i) + ": " + r.error().to_string(act));
                continue;
            }
            if (auto r = verify_method(act, *m, frame_of(abc, i)); !r)
                failures.push_back("method " + std::to_string(i) + ": " + r.error().to_string(act));
        }
    });
    return failures;
}

// Every line gets a newline, the last one too, so the text has the form of node's console output
// and of the expected strings in TYPED_PROGRAMS. An empty list gives the empty string, which
// run_program uses to expect no failures.
std::string join(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

// Runs `source` (a package whose variable `_run` calls `main`) and gives its
// trace lines.
std::string run_program(const std::string& source) {
    // The stages depend on one another: compile, verify the file in memory, write it to bytes, run
    // the bytes. Only compile errors end the function early; a failure in a later stage is
    // recorded and the trace is still returned, so one test can report both the failing stage and
    // the lines that differ.
    Compiled c = compile(source);
    // ASSERT cannot be used in a function that returns a string, so the condition is tested a
    // second time to leave. The empty text returned then fails the caller's comparison as well,
    // but the message here, with the compile errors, is the one to read.
    EXPECT_TRUE(c.errors.empty()) << join(c.errors);
    if (!c.errors.empty()) return {};
    // One runtime serves both the verification and the run. It is new for each program, so
    // trace_lines does not hold lines of a program that ran before.
    avm2run::Runtime rt;
    EXPECT_TRUE(rt.ok()) << rt.bootstrap_error();
    // Compared with the empty string rather than tested for emptiness, so that a failure prints
    // the method indices and their errors.
    EXPECT_EQ(join(verify_all(rt, c.abc)), "");
    // What runs has been written out and is read back from bytes, whereas the verification above
    // saw the file in memory. A program that verifies but does not run can therefore point to the
    // writer or to the reading of the bytes as well as to the interpreter.
    auto bytes = sa::write::write_abc(c.abc);
    auto r = rt.run_abc(bytes);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error());
    // Returned even when the run ended in an error, so the caller's comparison shows how far the
    // program got before it.
    return join(rt.trace_lines);
}

// main runs as the initial value of `_run`, which is the last statement of the package. Variables
// that the body declares have their own initial values by then: in call-edges, label is already
// "main" when main starts. With the `_run` line put before the body, main would find such
// variables unset. The body must not declare a `_run` of its own.
std::string as3_package(const std::string& body) {
    return "package {\n" + body + "\nvar _run = main();\n}\n";
}

// node's output for the same text with `trace` defined as the player's.
std::optional<std::string> run_node(const std::string& body) {
    // A probe with its output thrown away. Without node the result is nullopt, which the test
    // turns into a skip; a program that node cannot run gives text instead and makes the test
    // fail. The two must stay apart, or a broken program would pass for a missing tool.
    if (std::system("node --version > /dev/null 2>&1") != 0) return std::nullopt;
    // The process id keeps test processes that run at the same time out of each other's files.
    // Within one process the same directory is made and removed again for each program in turn.
    auto dir = std::filesystem::temp_directory_path() / ("as3c_run_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto script = dir / "prog.js";
    auto output = dir / "out.txt";
    {
        // The block ends the stream's life, which flushes and closes the script before node opens
        // it.
        std::ofstream js(script);
        // Each argument goes through String before the join, because join on its own turns null
        // and undefined into empty text: trace(null, 1) has to give "null 1". The call of main is
        // appended here, where as3_package uses `_run` for it.
        js << "function trace(...a) { console.log(a.map(String).join(' ')); }\n" << body << "\nmain();\n";
    }
    // Error output goes into the same file, so the message of a syntax error or an uncaught throw
    // becomes part of the text that is returned.
    std::string cmd = "node " + script.string() + " > " + output.string() + " 2>&1";
    int rc = std::system(cmd.c_str());
    std::ifstream in(output);
    std::stringstream ss;
    ss << in.rdbuf();
    // The output is already in ss, so the directory can go before the exit code is looked at, and
    // both returns below leave nothing behind.
    std::filesystem::remove_all(dir);
    // node exits with a code other than 0 after a syntax error or an uncaught throw. No program in
    // the table traces text with this prefix, so the comparison fails and prints what node said.
    if (rc != 0) return "node failed: " + ss.str();
    return ss.str();
}

// Programs that are JavaScript too: the trace lines must equal node's.
struct SharedProgram {
    // Used unchanged as the last part of the test's name, so it has to be unique in the table and
    // made of letters, digits and underscores, the characters gtest accepts there.
    const char* name;
    // Has to define main and mean the same in both languages, so it has no types and no class
    // declarations. A variable declared with var belongs to the whole function, and closures share
    // it: in the closures program, fs[0](1) and fs[2](1) both give 4, because i is 3 once the loop
    // is over.
    const char* body;
};

// node supplies the expected lines, so none are kept here. Several programs build a log whose
// order is the point: in exceptions, the loop gives t0f0f1t2f2f3, as finally also runs on the
// continue at 1 and the break at 3. In finally_on_exit_paths, f traces "finally 1" and "caught
// boom 1" and then returns 2: the throw in the finally block replaces the return of 1, and the
// block runs once. Run twice, it would trace "finally 2" as well.
const SharedProgram SHARED_PROGRAMS[] = {
    {"loops", R"(
function main() {
    var s = 0;
    for (var i = 0; i < 10; i++) {
        if (i == 3) continue;
        if (i == 8) break;
        s += i;
    }
    trace("for", s, i);
    var j = 0;
    while (j < 5) j = j + 2;
    trace("while", j);
    var k = 10;
    do { k -= 3; } while (k > 0);
    trace("do", k);
    var hits = 0;
    outer: for (var a = 0; a < 5; a++) {
        for (var b = 0; b < 5; b++) {
            if (b > a) continue outer;
            if (a == 4) break outer;
            hits++;
        }
    }
    trace("labels", hits, a, b);
    var keys = "";
    var arr = ["x", "y", "z"];
    for (var key in arr) keys += key + arr[key];
    trace("for-in", keys);
}
)"},
    {"expressions", R"(
function main() {
    var a = 5;
    trace(a++, a, ++a, a--, --a, a);
    var x = 6;
    x <<= 2; x |= 1; x ^= 3; x %= 7; x -= 1; x *= 10; x /= 4;
    trace("compound", x);
    trace(0 || "d", 1 && 2, null && 1, "" || 0, !0, !"s");
    trace(7 % 3, -7 % 3, 1 / 0, -1 / 0, 7 >> 1, -7 >>> 28, ~5, 5 & 3, 5 | 3, 5 ^ 3);
    trace(1 < 2, 2 <= 1, "b" > "a", 3 >= 3, 1 == "1", 1 === "1", null == undefined, null !== undefined);
    trace(typeof 1, typeof "s", typeof undefined, typeof null, typeof main, typeof {});
    trace(a > 4 ? "big" : "small", (1, 2, 3), void 0);
    var o = {a: 1, b: "two"};
    o.c = 3;
    o["d"] = o.a + o.c;
    trace(o.a, o.b, o.c, o.d, "b" in o, "z" in o);
    delete o.a;
    trace(o.a, "a" in o);
    var list = [1, 2, 3];
    list[3] = list[0] + list[2];
    trace(list[3], list.length, "n" + 1.5, 0.1 + 0.2, 1e21, 123456789 * 1000);
}
)"},
    {"closures", R"(
function counter(start) {
    var c = start;
    return function () { c = c + 1; return c; };
}
function adders() {
    var fs = [];
    for (var i = 0; i < 3; i++) {
        fs[i] = function (x) { return x + i; };
    }
    return fs;
}
function main() {
    var next = counter(10);
    next();
    next();
    trace("counter", next());
    var other = counter(0);
    trace("separate", other(), next());
    var fs = adders();
    trace("shared", fs[0](1), fs[2](1));
    function square(v) { return v * v; }
    trace("local", square(7), twice(square, 3));
    var depth = 1;
    var outer = function () {
        var mid = 10;
        return function () { depth = depth + mid; return depth; };
    };
    var inner = outer();
    inner();
    trace("nested", inner(), depth);
}
function twice(f, v) { return f(f(v)); }
)"},
    {"exceptions", R"(
function risky(x) {
    if (x > 1) throw "big " + x;
    return "ok " + x;
}
function tf(x) {
    try {
        return risky(x);
    } catch (e) {
        return "caught " + e;
    } finally {
        trace("finally", x);
    }
}
function main() {
    trace(tf(1));
    trace(tf(2));
    var log = "";
    for (var i = 0; i < 4; i++) {
        try {
            if (i == 1) continue;
            if (i == 3) break;
            log += "t" + i;
        } finally {
            log += "f" + i;
        }
    }
    trace("loop", log);
    try {
        try {
            throw new Error();
        } finally {
            trace("inner finally");
        }
    } catch (err) {
        trace("outer caught", err instanceof Error);
    }
    var n = 0;
    try { n = 1; } finally { n = n + 10; }
    trace("plain", n);
}
)"},
    {"nested_handlers", R"(
function layered(n) {
    var log = [];
    try {
        try {
            if (n > 0) throw "first";
            log[log.length] = "none";
        } catch (a) {
            log[log.length] = "caught " + a;
            try {
                throw "second";
            } catch (b) {
                log[log.length] = "inner " + b;
                if (n > 1) throw "third";
            } finally {
                log[log.length] = "inner finally";
            }
        } finally {
            log[log.length] = "middle finally";
        }
    } catch (c) {
        log[log.length] = "outer " + c;
    }
    var read = function () {
        try { return log.length; } finally { log[log.length] = "read"; }
    };
    var before = read();
    var text = "";
    for (var i = 0; i < log.length; i++) text += (i ? ", " : "") + log[i];
    return before + ": " + text;
}
function main() {
    trace(layered(0));
    trace(layered(1));
    trace(layered(2));
    var rethrown = "";
    try {
        try { throw "up"; } catch (e) { rethrown += "once "; throw e; }
    } catch (e2) {
        rethrown += e2;
    }
    trace(rethrown);
}
)"},
    // A finally copy on a return path lies outside its own try and every
    // try inside it: what it throws is caught once, by the handlers around.
    {"finally_on_exit_paths", R"(
function f() {
    var n = 0;
    try {
        try { return 1; } finally { n++; trace("finally", n); throw "boom"; }
    } catch (e) { trace("caught", e, n); }
    return 2;
}
function g() {
    try {
        try { return 1; } catch (e) { trace("inner caught", e); }
    } finally { trace("outer finally"); throw "late"; }
}
function main() {
    trace(f());
    try { g(); } catch (e) { trace("outside", e); }
    var i = 0;
    while (true) {
        try {
            try { i++; if (i < 3) continue; break; } finally { if (i == 2) throw "two"; }
        } catch (e) { trace("loop caught", e, i); }
    }
    trace("loop end", i);
}
)"},
    // A named function expression sees itself by its name; the enclosing
    // function does not, and each closure made from it is its own.
    {"named_function_expressions", R"(
function main() {
    var fact = function f(n) { return n <= 1 ? 1 : n * f(n - 1); };
    trace("fact", fact(5), fact(10));
    var g = "outer";
    var fn = function g() { return typeof g; };
    trace("outer name kept", fn(), g);
    var made = [];
    for (var i = 0; i < 3; i++) made[i] = function me(k) { return k == 0 ? me : me(k - 1); };
    trace("each its own", made[0](2) === made[0], made[2](1) === made[2], made[0] === made[1]);
    var walk = function w(n) {
        var step = function () { return n > 0 ? w(n - 1) + 1 : 0; };
        return step();
    };
    trace("from a closure inside", walk(4));
    var param = function h(h) { return h; };
    var local = function k() { var k = 5; return k; };
    trace("shadowed", param(3), local());
    var both = function s() { return arguments.length + (s === arguments.callee ? 10 : 0); };
    trace("with arguments", both(1, 2));
    var fib = function fb(n) { return n < 2 ? n : fb(n - 1) + fb(n - 2); };
    var fib2 = fib;
    fib = null;
    trace("after the variable changed", fib2(12));
}
)"},
    {"switch", R"(
function kind(v) {
    switch (v) {
        case 1: return "one";
        case 2:
        case 3: return "two-three";
        case "x": return "letter";
        default: return "other";
    }
}
function main() {
    trace(kind(1), kind(3), kind("x"), kind("1"), kind(9));
    var out = "";
    for (var i = 0; i < 5; i++) {
        switch (i % 3) {
            case 0: out += "a";
            case 1: out += "b"; break;
            default: out += "c";
        }
    }
    trace(out);
    switch (5) { }
    switch (4) { default: trace("only default"); }
}
)"},
    // A function's prototype, first used by a construction or by
    // instanceof: one object per function, whose "constructor" is the
    // function and is not enumerated. (The stand-in library has no
    // `prototype` accessor on Function: reads and assignments of it are
    // tested against the class library in ObjectTest.)
    {"function_prototypes", R"(
function make() { return function (v) { this.v = v; }; }
function keys(o) {
    var s = "";
    for (var k in o) s += k + ";";
    return s;
}
function main() {
    var c = make();
    var made = new c(3);
    trace("constructed first", made.v, made instanceof c, made.constructor === c, keys(made));
    var d = make();
    trace("instanceof first", ({}) instanceof d, new d(1) instanceof d, new d(1) instanceof c);
    var a = make();
    var b = make();
    var x = new a(1);
    var y = new b(2);
    trace("one each", x.constructor === a, y.constructor === b, x instanceof b, y instanceof a, keys(a) + "|" + keys(b));
}
)"},
    // Closures capture the scopes around them at the depth they are made:
    // in loops, in nested functions and in catch blocks.
    {"captured_scopes", R"(
function levels(a) {
    var fs = [];
    for (var i = 0; i < 2; i++) {
        var mid = function (b) {
            var inner = function (c) { return a + "," + b + "," + c + "," + i; };
            fs[fs.length] = inner;
            return inner;
        };
        mid("b" + i)("c");
    }
    return fs;
}
function caught(fs, i) {
    try {
        throw "e" + i;
    } catch (e) {
        fs[fs.length] = function () { return e; };
        try {
            throw "inner" + i;
        } catch (e2) {
            fs[fs.length] = function () { return e + "/" + e2 + "/" + i; };
        }
    }
    fs[fs.length] = function () { return "after " + i; };
}
function counters() {
    var made = [];
    for (var i = 0; i < 3; i++) {
        made[i] = (function (start) {
            var n = start;
            return function () { n = n + 1; return n; };
        })(i * 10);
    }
    return made;
}
function main() {
    var fs = levels("a");
    trace("levels", fs[0]("x"), fs[1]("y"));
    var cs = [];
    caught(cs, 0);
    caught(cs, 1);
    var out = "";
    for (var k = 0; k < cs.length; k++) out += cs[k]() + " ";
    trace("catch", out);
    var ms = counters();
    ms[0]();
    ms[0]();
    trace("counters", ms[0](), ms[1](), ms[2](), ms[1]());
    var depth = function (n) {
        var own = n;
        return n == 0 ? function () { return own; } : function () { return own + ":" + depth(n - 1)(); };
    };
    trace("recursive", depth(3)());
}
)"},
    // Every run of a catch clause has its own error: closures made in it in
    // a loop each keep theirs, also when the block is left by break,
    // continue or return, and when an error inside it is caught again.
    {"catch_runs", R"(
function made(fs, i) {
    try {
        throw "e" + i;
    } catch (e) {
        if (i == 1) return function () { return "returned " + e; };
        fs[fs.length] = function () { return e; };
    }
    return null;
}
function main() {
    var fs = [];
    for (var i = 0; i < 4; i++) {
        try {
            throw "loop" + i;
        } catch (e) {
            fs[fs.length] = function () { return e; };
            if (i == 1) continue;
            try {
                throw "inner" + i;
            } catch (f) {
                fs[fs.length] = function () { e = e + "!"; return e + "/" + f; };
            }
            fs[fs.length] = function () { return "again " + e; };
            if (i == 2) break;
        } finally {
            fs[fs.length] = function () { return "finally " + i; };
        }
    }
    var out = "";
    for (var k = 0; k < fs.length; k++) out += fs[k]() + " ";
    trace("loop", out);
    var gs = [];
    var r = made(gs, 0);
    r = made(gs, 1);
    trace("made", gs.length, gs[0](), r());
    var n = 0;
    while (true) {
        try {
            throw n;
        } catch (e) {
            n = e + 1;
            if (n > 2) {
                var keep = function () { return e; };
                break;
            }
        }
    }
    trace("while", n, keep());
}
)"},
    {"call_paths", R"(
function make(k) {
    var hits = 0;
    return function (x) { hits++; return x * k + hits; };
}
function thrower(v) {
    if (v % 2 == 1) throw "odd " + v;
    return v;
}
function pass(v) { return 100 + thrower(v); }
function main() {
    var a = make(2), b = make(3);
    trace("captured", a(1), a(1), b(1), a(5), b(1));
    var add = function (p) { return function (q) { return function (r) { return p * 100 + q * 10 + r; }; }; };
    var add1 = add(1);
    var add12 = add1(2);
    trace("levels", add12(3), add1(4)(5), add(7)(8)(9), add12(6));
    var o = {f: make(10), tag: "o"};
    var g = o.f;
    var fs = [g, o.f];
    trace("ways", g(1), o.f(1), o["f"](1), fs[1](1), (function () { return g; })()(1));
    var self = function (x) { return (this === o) + " " + x; };
    o.self = self;
    var other = {self: self};
    trace("this", o.self(1), o["self"](2), other.self(3), self(4));
    var total = 0;
    for (var i = 0; i < 5; i++) {
        try {
            total = total + 1000 * pass(i) + 1;
        } catch (e) {
            trace("caught", e, total);
        }
    }
    trace("total", total);
    var sum = 0;
    for (var j = 0; j < 4; j++) {
        try {
            sum = sum + (j + 1) * 10 + (function (n) { return thrower(n) * 2; })(j);
        } catch (e) {
            sum = sum - 1;
        }
    }
    trace("sum", sum);
    var depth = function (n) { return n == 0 ? 0 : 1 + depth(n - 1); };
    trace("deep", depth(40));
    var who = function () { return arguments.callee; };
    var w2 = who;
    o.who = who;
    trace("callee", w2() === who, o.who() === who, [who][0]() === w2);
}
)"},
};

// Adds nothing to its base. gtest needs a class to carry the parameter type, and its name ties the
// TEST_P body to the instantiation over the table.
class SharedPrograms : public ::testing::TestWithParam<SharedProgram> {};

TEST_P(SharedPrograms, TraceEqualsNode) {
    const SharedProgram& p = GetParam();
    // node goes first, so on a machine without it the test is skipped before anything is compiled.
    // The shared programs then exercise neither the compiler nor the interpreter, and just the
    // typed ones remain.
    auto expected = run_node(p.body);
    if (!expected) GTEST_SKIP() << "node is not installed";
    // Both sides start from the same body and must agree to the last newline. In loops, the first
    // line is "for 25 8": 3 is skipped and 8 ends the loop, so the sum is 0 + 1 + 2 + 4 + 5 + 6 +
    // 7. The labels line is "labels 10 4 0": 1 + 2 + 3 + 4 hits, until a is 4 and the outer loop
    // is left with b at 0.
    EXPECT_EQ(run_program(as3_package(p.body)), *expected);
}

// Makes one test of each table entry. The function in the last argument names it after the entry;
// without it gtest would number the tests, and a new entry in the middle would rename those after
// it.
INSTANTIATE_TEST_SUITE_P(Programs, SharedPrograms, ::testing::ValuesIn(SHARED_PROGRAMS),
                         [](const auto& info) { return std::string(info.param.name); });

// Typed code and classes: AS3 only, with the lines it must print.
struct TypedProgram {
    // May hold hyphens, unlike the names in SHARED_PROGRAMS, because the instantiation at the end
    // replaces them.
    const char* name;
    // Package-level text that defines main, as for the shared programs, but with type annotations,
    // which node does not accept in a plain script. That is why the expected trace has to be
    // written beside it.
    const char* source;
    // The whole trace, with a newline after each line. Blanks at the end of a line count: the
    // second line of call-paths ends in one, because its loop adds a separator after each outcome,
    // the last one included.
    const char* trace;
};

// The expected values carry the rules. In typed-locals, 2147483647 plus one, stored in an int,
// wraps to -2147483648, 0 minus one in a uint becomes 4294967295, and 7.9 is cut to 7. In
// statics-and-nesting, neg - 1 stays -2147483649, as the result is not stored in an int. In
// call-edges, c.top(1) and c.top(2) both give -1, one from the handler in top, the other as -2 + 1
// after middle caught error 1009; the log line tells them apart.
const TypedProgram TYPED_PROGRAMS[] = {
    {"typed-locals", R"(
function sum(a:int, b:int = 5, ...rest):int {
    var total:int = a + b;
    for each (var v in rest) total += v;
    return total;
}
function half(n:int):Number { return n / 2; }
function main():void {
    var i:int = 2147483647;
    i++;
    var u:uint = 0;
    u--;
    var n:Number;
    var b:Boolean;
    var s:String;
    var t:int = 7.9;
    trace(i, u, n, b, s, t);
    trace(sum(1), sum(1, 2), sum(1, 2, 3, 4), half(3));
    var names:Array = ["p", "q"];
    var joined:String = "";
    for each (var name:String in names) joined += name;
    trace(joined, names.length);
}
)",
     "-2147483648 4294967295 NaN false null 7\n6 3 10 1.5\npq 2\n"},
    {"classes", R"(
class Shape {
    var name:String;
    static var made:int = 0;
    function Shape(n:String) { name = n; made++; }
    function area():Number { return 0; }
    function describe():String { return name + " " + area(); }
    static function count():int { return made; }
}
class Rect extends Shape {
    var w:Number;
    var h:Number = 1;
    function Rect(w:Number, h:Number) {
        super("rect");
        this.w = w;
        this.h = h;
    }
    override function area():Number { return w * h; }
    override function describe():String { return "[" + super.describe() + "]"; }
    function get size():Number { return w + h; }
    function set size(v:Number):void { w = v; h = v; }
}
class Counter {
    private var count:int;
    function Counter() { }
    function incrementer():Function {
        return function ():int { count = count + 1; return count; };
    }
}
function main():void {
    var s:Shape = new Shape("plain");
    var r:Rect = new Rect(2, 3);
    trace(s.describe(), r.describe(), r.area(), Shape.count());
    r.size = 4;
    trace(r.size, r.area(), r is Shape, s is Rect, (r as Shape) != null);
    var c:Counter = new Counter();
    var inc:Function = c.incrementer();
    inc();
    trace("counter", inc());
}
)",
     "plain 0 [rect 6] 6 2\n8 16 true false true\ncounter 2\n"},
    {"typed-catches", R"(
class Failure extends Error {
    var info:String;
    function Failure(info:String) {
        super();
        this.info = info;
    }
}
function fail(kind:int):void {
    if (kind == 0) throw new Failure("t");
    if (kind == 1) throw new RangeError();
    throw "plain";
}
function classify(kind:int):String {
    try {
        fail(kind);
    } catch (e:Failure) {
        return "failure " + e.info;
    } catch (e:RangeError) {
        return "range " + (e is Error);
    } catch (e) {
        return "other " + e;
    }
    return "none";
}
function capture():Function {
    try {
        throw "kept";
    } catch (e) {
        return function ():String { return "closure " + e; };
    }
    return null;
}
function main():void {
    trace(classify(0), classify(1), classify(2));
    trace(capture()());
}
)",
     "failure t range true other plain\nclosure kept\n"},
    {"statics-and-nesting", R"(
class Config {
    static const LIMIT:int = 3;
    static var names:Array;
    static var total:int;
    names = ["a", "b"];
    total = LIMIT * 2;
    static function get count():int { return names.length; }
}
class Walker {
    var seen:String = "";
    function walk(items:Array):String {
        var self:Walker = this;
        var visit = function (x:String):void { self.seen += x; };
        outer: for each (var item:String in items) {
            try {
                if (item == "stop") break outer;
                if (item == "skip") continue;
                visit(item);
            } finally {
                seen += ".";
            }
        }
        return seen;
    }
}
function main():void {
    trace(Config.LIMIT, Config.total, Config.count, Config.names[1]);
    var w:Walker = new Walker();
    trace(w.walk(["x", "skip", "y", "stop", "z"]));
    var big:Number = 3000000000;
    var neg:int = -0x80000000;
    trace(big + 1, neg - 1, 10 / 4, 7 >>> 1, "5" * "2");
}
)",
     "3 6 2 b\nx..y..\n3000000001 -2147483649 2.5 3 10\n"},
    {"call-paths", R"(
class Box {
    var n:int;
    function Box(n:int) { this.n = n; }
    function get():int { return n; }
    function scaled(k:int):int { return n * k; }
}
var calls:int = 0;
function down(n:int):int {
    calls = n;
    return down(n + 1) + 1;
}
function main():void {
    var b:Box = new Box(7);
    var got:Function = b.get;
    var scaled:Function = b.scaled;
    var held:Array = [got, scaled];
    trace(got(), held[0](), held[1](2), scaled(3), b.get(), got === b.get);
    var deeper:Function = function (n:int):int {
        calls = n;
        return deeper(n + 1) + 1;
    };
    var starts:Array = [down, deeper, function (n:int):int { return deeper(n); }];
    var outcome:String = "";
    for (var i:int = 0; i < 3; i++) {
        calls = 0;
        try {
            starts[i](1);
            outcome += "returned; ";
        } catch (e:Error) {
            outcome += e.errorID + " " + (calls > 1) + "; ";
        }
    }
    trace(outcome);
    var add:Function = function (k:int):Function { return function (x:int):int { return x + k; }; };
    trace(add(2)(3), b.scaled(2));
}
)",
     "7 7 14 21 7 true\n1023 true; 1023 true; 1023 true; \n5 14\n"},
    // Errors leaving several script frames at once, a native between script
    // frames, and the depth limit: what a call gives back on each exit.
    {"call-edges", R"(
class Chain {
    var log:String = "";
    function top(v:int):int {
        try {
            return middle(v) + 1;
        } catch (e:Error) {
            log += "top " + (e is RangeError) + "; ";
            return -1;
        }
        return 0;
    }
    function middle(v:int):int {
        var label:String = "middle";
        var keep:Function = function ():String { return label; };
        try {
            return bottom(v) + 10;
        } catch (e:TypeError) {
            log += "middle " + e.errorID + "; ";
            return -2;
        } finally {
            log += "finally " + keep() + "; ";
        }
        return 0;
    }
    function bottom(v:int):int {
        if (v == 1) throw new RangeError();
        if (v == 2) {
            var n:Object = null;
            return n.x;
        }
        if (v == 3) throw "plain";
        return v * 100;
    }
}
class Loud {
    var v:int;
    function Loud(v:int) { this.v = v; }
    function toString():String { return describe(v); }
}
var label:String = "main";
function describe(v:int):String {
    if (v == 13) throw "thirteen";
    return "loud " + v;
}
function show(o:Object):String {
    trace(o);
    return "shown";
}
var calls:int = 0;
function down(n:int):int {
    calls = n;
    return down(n + 1) + 1;
}
function nest(k:int):int {
    if (k > 0) return nest(k - 1);
    try {
        down(1);
    } catch (e:Error) {
        return e.errorID * 100000 + calls;
    }
    return -1;
}
function main():void {
    var c:Chain = new Chain();
    var got:String = "";
    for (var v:int = 0; v < 4; v++) {
        try {
            got += c.top(v) + " ";
        } catch (e:*) {
            got += "main " + e + " " + label;
        }
    }
    trace(got, (function ():String { return label; })());
    trace(c.log);
    var outcome:String;
    try {
        outcome = show(new Loud(13));
    } catch (e:*) {
        outcome = "show " + e;
    }
    trace(outcome, show(new Loud(2)), "" + new Loud(3), c.top(0));
    // The first run verifies `down` on its way down, in a frame of its own.
    nest(0);
    var first:int = nest(0);
    var again:int = nest(0);
    var deeper:int = nest(20);
    trace(int(first / 100000), first == again, first - deeper, first % 100000 > 20);
    trace(nest(3) == first - 3, c.top(0));
}
)",
     "11 -1 -1 main plain main main\n"
     "finally middle; finally middle; top true; middle 1009; finally middle; finally middle; \n"
     "loud 2\n"
     "show thirteen shown loud 3 11\n"
     "1023 true 20 true\n"
     "true 11\n"},
    // Every call below after a function's first sets the callee's frame up in
    // the caller's loop (a method, a closure, a getter or setter read
    // through a method); varargs and `arguments` callees keep their own.
    {"calls-in-place", R"(
class Box {
    var v:int = 0;
    var log:String = "";
    function get value():int { log += "g"; return v; }
    function set value(n:int):void {
        log += "s";
        if (n < 0) throw new RangeError();
        v = n;
    }
    function bump(k:int):int {
        value = value + k;
        return value;
    }
    function keep(b:Box):Box { return b; }
    function kept(o:*):Box { return o; }
}
function depth(n:int):int { return n == 0 ? 0 : 1 + depth(n - 1); }
function count(...rest):int { return rest.length; }
function args(a:int, b:int):String { return arguments.length + "" + arguments[1]; }
function twice(f:Function, x:int):int { return f(f(x)); }
function asInt(s:String):int {
    var o:* = s;
    return o;
}
function exercise(b:Box):String {
    var out:String = "";
    for (var i:int = 0; i < 3; i++) out += b.bump(i) + " " + count(i, i, i) + args(i, 1) + ",";
    try {
        b.value = -1;
    } catch (e:RangeError) {
        out += "range " + b.value;
    }
    return out + " " + b.log;
}
function wrong(b:Box):String {
    var f:Function = b.keep;
    var out:String = "";
    for (var i:int = 0; i < 2; i++) {
        try {
            f(new Object());
            out += "passed ";
        } catch (e:TypeError) {
            out += e.errorID + " ";
        }
        try {
            f(b, b);
        } catch (e:ArgumentError) {
            out += e.errorID + " ";
        }
        try {
            b.kept("x");
        } catch (e:TypeError) {
            out += "return " + e.errorID + " ";
        }
    }
    return out;
}
function main():void {
    var b:Box = new Box();
    trace(exercise(b));
    trace(depth(10), depth(12), twice(function (x:int):int { return x * 3; }, 2));
    trace(wrong(b));
    trace(asInt("12") + 1, asInt("13") + 1);
    var who:Function = function ():* { return arguments.callee; };
    trace(who() === who, who() === who);
}
)",
     "0 321,1 321,3 321,range 3 gsggsggsgsg\n"
     "10 12 18\n"
     "1034 1063 return 1034 1034 1063 return 1034 \n"
     "13 14\n"
     "true true\n"},
    // The `arguments` object of every kind of call (a constructor, a method,
    // a super call, a closure): its callee read twice and from elsewhere, its
    // elements and length, and its dynamic properties beside "callee",
    // written, replaced and deleted.
    {"arguments-objects", R"(
class Made {
    var seen:*;
    var again:*;
    var count:int;
    var first:*;
    function Made(a:* = undefined, b:* = undefined) {
        seen = arguments.callee;
        again = arguments.callee;
        count = arguments.length;
        arguments[0] = "w";
        first = a + ":" + arguments[0];
    }
    function self(a:* = undefined):* { return arguments.callee; }
    function lateSelf():Boolean {
        var f:Function = this.lateSelf;
        return f === arguments.callee;
    }
    function earlySelf():Boolean {
        var callee:* = arguments.callee;
        return callee === this.earlySelf;
    }
    function upper(a:* = undefined):* { return arguments; }
}
class Child extends Made {
    function Child() { super(7); }
    override function upper(a:* = undefined):* { return super.upper(a, 2); }
}
function names(o:*):String {
    var out:String = "";
    for (var k:* in o) out += k + ";";
    return out;
}
function reader(args:*):* { return args.callee; }
function plain(a:* = undefined):* { return arguments; }
function main():void {
    var m:Made = new Made(1, 2);
    var n:Made = new Made(3);
    trace(typeof m.seen, m.seen === m.again, m.seen !== n.seen, m.count, n.count, m.first, n.first);
    var extracted:Function = m.self;
    trace(m.self === m.self, m.self !== n.self, extracted() === extracted, m.self() === m.self);
    trace(m.lateSelf(), n.lateSelf(), m.earlySelf(), n.earlySelf());
    var c:Child = new Child();
    var up:* = c.upper(1);
    trace(up.length, up[1], typeof up.callee, up.callee === up.callee, up.callee !== c.upper);
    var a:* = plain(5, 6, 7);
    trace(a.length, names(a), "callee" in a, reader(a) === a.callee, a.callee === plain);
    var b:* = plain(1);
    b.x = 1;
    b.y = 2;
    trace(names(b), b.callee === plain);
    var d:* = plain(1, 2);
    trace(delete d.callee, "callee" in d, d.callee, names(d));
    d.p = 1;
    d.q = 2;
    trace(names(d));
    var e:* = plain(1);
    e.callee = 5;
    trace(e.callee, names(e));
    var w:* = m.upper(4, 5);
    w[1] = 50;
    w[3] = 9;
    trace(w.length, w[1], w[2], w[3], w.callee === m.upper);
}
)",
     "function true true 2 1 1:w 3:w\n"
     "true true true true\n"
     "true true true true\n"
     "2 2 function true true\n"
     "3 0;1;2; true true true\n"
     "0;x;y; true\n"
     "true false undefined 0;1;\n"
     "0;1;p;q;\n"
     "5 0;\n"
     "4 50 undefined 9 true\n"},
    {"typed-stores", R"(
class A {
    var n:int = 1;
}
class B extends A {
}
class C {
}
class Holder {
    var a:A;
    var i:int;
    var d:Number;
    var s:String;
    var any:*;
}
function keep(x:A):A { return x; }
function main():void {
    var h:Holder = new Holder();
    h.a = new A();
    var first:A = h.a;
    h.a = new B();
    trace(first.n, h.a is B, keep(first) === first, keep(new B()) is B);
    var other:Object = new C();
    try {
        h.a = other;
        trace("stored");
    } catch (e:TypeError) {
        trace("slot", e.errorID, h.a is B);
    }
    try {
        var x:A = other;
        trace("kept", x);
    } catch (e:TypeError) {
        trace("local", e.errorID);
    }
    try {
        keep(other);
        trace("passed");
    } catch (e:TypeError) {
        trace("argument", e.errorID);
    }
    h.i = 7.9;
    h.d = 2;
    h.s = 5;
    h.any = 5;
    trace(h.i, h.d / 4, typeof h.s, h.s + 1, h.any + 1);
    h.i = -3;
    h.s = null;
    h.a = null;
    trace(h.i, h.s, h.a);
}
)",
     "1 true true true\nslot 1034 true\nlocal 1034\nargument 1034\n7 0.5 string 51 6\n-3 null null\n"},
    // A method read as a value is kept on its object and read back the same,
    // and a call of it by name runs it (its `arguments.callee` is that
    // value), whatever else the object keeps beside it: a class object with
    // statics (kept with its other extras from the start), class objects
    // and arrays given dynamic properties before or after the read. Static
    // calls before and after the read count the same.
    {"methods-read-as-values", R"(
class Keeper {
    static var made:int = 0;
    static function who():* { return arguments.callee; }
    static function make():int { return ++made; }
}
class Bare {
    static function who():* { return arguments.callee; }
}
class Late {
    static function who():* { return arguments.callee; }
}
dynamic class Stack extends Array {
    function top():* { return this[length - 1]; }
}
function same(o:*, name:String):String {
    var f:* = o[name];
    return (f === o[name]) + " " + (o[name]() === f);
}
function main():void {
    var total:int = 0;
    for (var i:int = 0; i < 3; i++) total += Keeper.make();
    var m:* = Keeper.make;
    for (i = 0; i < 3; i++) total += Keeper.make();
    trace("statics", total, m === Keeper.make, m(), Keeper.made, same(Keeper, "who"));
    var w:* = Keeper.who;
    trace("callee", Keeper.who() === w, w() === w, Keeper.who === w);
    var b:* = Bare.who;
    Bare["tag"] = 1;
    trace("bare", b === Bare.who, Bare.who() === b, Bare["tag"]);
    var d:Stack = new Stack();
    d[0] = 4;
    var t:* = d.top;
    d.tag = 2;
    var e:Stack = new Stack();
    e[0] = 5;
    e.tag = 3;
    var u:* = e.top;
    trace("arrays", t === d.top, d.tag, u === e.top, e.tag, t() + u());
    Late["tag"] = 5;
    var l:* = Late.who;
    trace("late", l === Late.who, Late.who() === l, Late["tag"]);
}
)",
     "statics 21 true 7 7 true true\n"
     "callee true true true\n"
     "bare true true 1\n"
     "arrays true 2 true 3 9\n"
     "late true true 5\n"},
};

// Separate from SharedPrograms because a parameterized suite has a single parameter type, and
// these entries bring their trace with them.
class TypedPrograms : public ::testing::TestWithParam<TypedProgram> {};

// Runs without node. Some programs pack several facts into one value: in call-edges, nest returns
// the error number times 100000 plus the depth that down reached. Dividing gives 1023 back, and
// first - deeper is 20 because nest(20) has 20 more frames in use before down begins. A call that
// leaves a frame counted after an error would make the repeated nest(0) differ from the first.
TEST_P(TypedPrograms, TraceIsAsWritten) {
    const TypedProgram& p = GetParam();
    // The text fixes the order of calls as well as their results. In calls-in-place the log is
    // gsggsggsgsg: each of three bumps reads the value, sets it and reads it again to return it,
    // which gives gsg; setting -1 then adds s before it throws, and the read in the catch clause
    // adds g. An accessor called twice or left out changes this text even if the numbers still
    // agree.
    EXPECT_EQ(run_program(as3_package(p.source)), p.trace);
}

INSTANTIATE_TEST_SUITE_P(Programs, TypedPrograms, ::testing::ValuesIn(TYPED_PROGRAMS), [](const auto& info) {
    // A copy, since the name in the table is constant text and the loop below changes characters
    // in place.
    std::string n = info.param.name;
    // gtest does not accept a hyphen in a test name, so typed-locals becomes typed_locals. Two
    // entries whose names differ only in hyphen and underscore would end up with the same name,
    // which gtest refuses.
    for (char& ch : n)
        if (ch == '-') ch = '_';
    return n;
});

}  // namespace
}  // namespace vindle::avm2
