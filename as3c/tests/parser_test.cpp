// The AS3-subset parser: sources to tree dumps, broken sources to their
// diagnostic, and every cut and mangled form of valid sources parsed without
// a crash or a hang.
#include <gtest/gtest.h>

#include <string>

#include "as3c/parser.hpp"

namespace vindle::as3c {
namespace {

// One row of a tree table. DEFINITION_CASES and BODY_CASES share it but give its fields a
// different scope, so a row works only in the table whose test reads it.
struct TreeCase {
    // A complete file in DEFINITION_CASES, but only the statements of a function body in
    // BODY_CASES, where the test adds the package and function around them.
    const char* source;
    // The exact expected text, with the operator first in each bracketed node. For "a = b + c * d
    // - e / f % g" the products bind first and equal levels group to the left, giving (= a (- (+ b
    // (* c d)) (% (/ e f) g))). Literals written with a point or an exponent end in d, so 1e3
    // becomes 1000d while 0xFF becomes 255. An empty for clause shows as "-" and a skipped array
    // element as <hole>.
    const char* dump;
};

// Definitions: the whole file's dump.
const TreeCase DEFINITION_CASES[] = {
    {"package flash.display { import flash.events.Event; import flash.geom.*; use namespace AS3;\n"
     "[Native(instance=\"sprite_allocator\")] public class Sprite extends DisplayObjectContainer implements "
     "IBitmapDrawable, IEventDispatcher {\n"
     "  [Slot(3)] private var _graphics:Graphics = null, _count:int;\n"
     "  public static const NAME:String = \"s\";\n"
     "  public function Sprite() { super(); }\n"
     "  [Native] public native function get buttonMode():Boolean;\n"
     "  public native function set buttonMode(v:Boolean):void\n"
     "  AS3 function concat(...rest):Array { return null }\n"
     "  override flash_proxy function getProperty(name:*, d:Number = -1.5):* { }\n"
     "  trace(\"cinit\");\n"
     "} }",
     "package flash.display\n"
     "import flash.events.Event\n"
     "import flash.geom.*\n"
     "use namespace AS3\n"
     "[Native(instance=sprite_allocator)] public class Sprite extends DisplayObjectContainer implements "
     "IBitmapDrawable IEventDispatcher\n"
     "  [Slot(3)] private var _graphics:Graphics = null\n"
     "  [Slot(3)] private var _count:int\n"
     "  public static const NAME:String = \"s\"\n"
     "  public constructor (function Sprite () { (super); })\n"
     "  [Native] public native get (function buttonMode ():Boolean)\n"
     "  public native set (function buttonMode (v:Boolean):void)\n"
     "  AS3 method (function concat (...rest):Array { (return null) })\n"
     "  flash_proxy override method (function getProperty (name:* d:Number=(- 1.5d)):* { })\n"
     "  (call trace \"cinit\");\n"},
    {"package { public namespace AS3 = \"http://adobe.com/AS3/2006/builtin\";\n"
     "public interface IThing extends IA, IB { function run(x:int):void; function get size():uint }\n"
     "[API(\"SWF_13\")] public final dynamic class Vec { var v:Vector.<Vector.<int>>; var w:Vector.<*>=null "
     "}\n"
     "public function trace(...args):void {}\n"
     "internal const LIMIT:Number = 0x10 }",
     "package \n"
     "public interface IThing extends IA IB\n"
     "  method (function run (x:int):void)\n"
     "  get (function size ():uint)\n"
     "[API(SWF_13)] public final dynamic class Vec\n"
     "  var v:Vector.<Vector.<int>>\n"
     "  var w:Vector.<*> = null\n"
     "public namespace AS3 = \"http://adobe.com/AS3/2006/builtin\"\n"
     "public method (function trace (...args):void { })\n"
     "internal const LIMIT:Number = 16\n"},
};

// Statements and expressions: the dump of one function's body.
const TreeCase BODY_CASES[] = {
    {"a = b + c * d - e / f % g;", "(= a (- (+ b (* c d)) (% (/ e f) g)));"},
    {"x = a || b && c | d ^ e & f == g < h << i;",
     "(= x (|| a (&& b (| c (^ d (& e (== f (< g (<< h i)))))))));"},
    {"a += b -= 2; c >>>= 1;", "(+= a (-= b 2)); (>>>= c 1);"},
    {"y = !a ? -b : +c ? ~d : e;", "(= y (? (! a) (- b) (? (+ c) (~ d) e)));"},
    {"i++; --j; k = i++ + ++j;", "(post++ i); (pre-- j); (= k (+ (post++ i) (pre++ j)));"},
    {"o.p.q(1)[2](3, 4); super.f(x); AS3::push(1); o.AS3::push(2);",
     "(call ([] (call (. (. o p) q) 1) 2) 3 4); (call super.f x); (call AS3::push 1); (call (. o AS3::push) "
     "2);"},
    {"a = new C(1).m; b = new C; c = new p.D(); d = new <int>[1, 2]; e = new Vector.<String>(3);",
     "(= a (. (new C 1) m)); (= b (new C)); (= c (new (. p D))); (= d (new <int> 1 2)); (= e (new (.< Vector "
     "String) 3));"},
    {"x = a is B; y = a as B; z = a instanceof B; w = \"k\" in o; t = typeof a; delete o.k; delete o[1]; "
     "void 0;",
     "(= x (is a B)); (= y (as a B)); (= z (instanceof a B)); (= w (in \"k\" o)); (= t (typeof a)); (delete "
     "(. o "
     "k)); (delete ([] o 1)); (void 0);"},
    {"a = [1, , 'two', [3]]; b = {k: 1, \"s\": 2, 3: x}; c = (1, 2);",
     "(= a [ 1 <hole> \"two\" [ 3 ] ]); (= b { k: 1 s: 2 3: x }); (= c (, 1 2));"},
    {"f = function named(a, b:int = 2):int { return a; }; g = function () {};",
     "(= f (function named (a b:int=2):int { (return a) })); (= g (function () { }));"},
    {"var a:int = 1, b; const c = 0.5e1;", "(var a:int=1 b) (const c=5d)"},
    {"if (a) b(); else if (c) d(); else { e(); }",
     "(if a (call b); else (if c (call d); else { (call e); }))"},
    {"while (a) a--; do { b++ } while (b < 3)", "(while a (post-- a);) (do { (post++ b); } (< b 3))"},
    {"for (var i:int = 0; i < n; i++) ; for (;;) break; for (i = 0, j = 1; ; ) continue;",
     "(for (var i:int=0) (< i n) (post++ i) ;) (for - - - (break)) (for (, (= i 0) (= j 1)); - - "
     "(continue))"},
    {"for (var k in o) f(k); for each (var v:int in o) g(v); for (o.p in q) ; for each (x in y) ;",
     "(for-in var k o (call f k);) (for-each var v:int o (call g v);) (for-in (. o p) q ;) (for-each x y ;)"},
    {"for (var a = (\"x\" in o) ? 1 : 2; ; ) ;", "(for (var a=(? (in \"x\" o) 1 2)) - - ;)"},
    {"try { f(); } catch (e:TypeError) { g(); } catch (e) { } finally { h(); }",
     "(try { (call f); } (catch e:TypeError { (call g); }) (catch e { }) (finally { (call h); }))"},
    {"switch (x) { case 1: case 2: f(); break; default: g(); }",
     "(switch x (case 1 { }) (case 2 { (call f); (break) }) (default { (call g); }))"},
    {"outer: for (;;) { inner: while (1) { break outer; continue inner; } }",
     "(label outer (for - - - { (label inner (while 1 { (break outer) (continue inner) })) }))"},
    {"function local(a, ...rest) { return rest; } throw new Error(\"x\"); use namespace AS3;",
     "(function local (a ...rest) { (return rest) }) (throw (new Error \"x\")) (use namespace AS3)"},
    {"return\nx", "(return) x;"},
    {"a = 1\nb = 2\n;;", "(= a 1); (= b 2); ;"},
    {"s = 'a\\n\\t\\'\\x41\\u00e9\\uD83D\\uDE00';", "(= s \"a\n\t'A\xC3\xA9\xF0\x9F\x98\x80\");"},
    {"n = 0xFF + 1.25 + .5 + 1e3 + 007;", "(= n (+ (+ (+ (+ 255 1.25d) 0.5d) 1000d) 7));"},
};

// Dumps the statements of the first package-level function, without the package and function lines
// that dump(file) would add. Call it only after a successful parse: the function and body pointers
// are followed unchecked.
std::string body_dump(const ast::File& file) {
    // Package-level functions are in the package's own members, apart from its classes, so the
    // wrapped f is member 0. at() throws if the tree is empty instead of reading out of bounds.
    const auto& m = file.packages.at(0).members.at(0);
    std::string s;
    for (const auto& st : m.function->body->statements) {
        // The separator goes before every statement but the first, so the text has no trailing
        // space to upset the exact comparison. A body of "i++; --j;" gives "(post++ i); (pre--
        // j);".
        if (!s.empty()) s += " ";
        s += dump(*st);
    }
    return s;
}

TEST(AS3Parser, DefinitionsParseToTheirTree) {
    for (const auto& c : DEFINITION_CASES) {
        auto r = parse(c.source, "t.as", 0);
        // The message after << is evaluated only when the assertion fails, so errors[0] isn't
        // touched on a clean parse. A failure here ends the whole test and leaves the later rows
        // unrun, while the EXPECT below lets the loop go on.
        ASSERT_TRUE(r.ok()) << c.source << "\n" << r.errors[0];
        // The dump lists a package's classes and interfaces before its other members, whatever
        // their order in the source. In the second row the namespace AS3 is declared first, yet
        // its line comes after IThing and Vec. A declaration of several variables becomes one line
        // for each, with the metadata repeated, as [Slot(3)] is for _graphics and _count.
        EXPECT_EQ(dump(r.file), c.dump) << c.source;
    }
}

TEST(AS3Parser, StatementsAndExpressionsParseToTheirTree) {
    for (const auto& c : BODY_CASES) {
        // The newlines keep the row's text on lines of its own. A last statement without a
        // semicolon, such as "do { b++ } while (b < 3)", therefore ends at a line break before the
        // closing braces.
        std::string source = std::string("package { function f() {\n") + c.source + "\n} }";
        auto r = parse(source, "t.as", 0);
        ASSERT_TRUE(r.ok()) << c.source << "\n" << r.errors[0];
        EXPECT_EQ(body_dump(r.file), c.dump) << c.source;
    }
}

TEST(AS3Parser, PositionsAreLineAndColumn) {
    // The third argument is a file number that comes back in pos.file, and the name comes back as
    // file.path. Passing 7 rather than 0 tells a number that was carried through from one left at
    // zero.
    auto r = parse("package p {\n  class C {\n    var x:int = 1 + y;\n  }\n}", "t.as", 7);
    ASSERT_TRUE(r.ok());
    const auto& c = r.file.packages[0].classes[0];
    EXPECT_EQ(c.pos.line, 2u);
    // Lines and columns count from 1. The class is placed at its "class" keyword, after two
    // spaces, and not at its name in column 9.
    EXPECT_EQ(c.pos.column, 3u);
    const auto& m = c.members[0];
    EXPECT_EQ(m.pos.file, 7u);
    EXPECT_EQ(m.pos.line, 3u);
    // A variable is placed at its name: "var" starts in column 5 and x in column 9.
    EXPECT_EQ(m.pos.column, 9u);
    // The initializer is the + node, and child 1 is its right operand, y. This checks that nodes
    // deep in an expression keep their own position instead of taking that of the statement.
    const auto& y = *m.init->children[1];
    EXPECT_EQ(y.pos.line, 3u);
    EXPECT_EQ(y.pos.column, 21u);
    EXPECT_EQ(r.file.path, "t.as");
}

// One source and the first diagnostic it must give.
struct ParserErrorCase {
    const char* source;
    // The full text with file, line and column, or null when the source must parse without error.
    const char* error;
};

// The columns are part of the contract. An unterminated string is reported at its opening quote,
// but "12ab" at the first bad character: the literal starts in column 30 and the error is at 32.
// When input runs out, the column is one past the end, so the nine characters of "package {" give
// 1:10.
const ParserErrorCase PARSER_ERROR_CASES[] = {
    {"", nullptr},
    {"class C {}", "t.as:1:1: expected 'package'"},
    {"package {", "t.as:1:10: expected '}' at the end of the package"},
    {"package { class C { var x:int = ; } }", "t.as:1:33: expected an expression but found ';'"},
    {"package { function f() { a b } }", "t.as:1:28: expected ';' but found 'b'"},
    {"package { function f() { x = \"abc } }", "t.as:1:30: unterminated string"},
    {"package { /* open", "t.as:1:11: unterminated comment"},
    {"package { function f() { x = 0x; } }", "t.as:1:30: hexadecimal literal without digits"},
    {"package { function f() { x = 1e+; } }", "t.as:1:30: exponent without digits"},
    {"package { function f() { x = 12ab; } }", "t.as:1:32: unexpected character after number"},
    {"package { function f() { x = #; } }", "t.as:1:30: unexpected character '#'"},
    {"package { function f() { x = /a/; } }", "t.as:1:30: expected an expression but found '/'"},
    {"package { function f() { x = <a/>; } }", "t.as:1:30: XML literals are not supported"},
    {"package { function f() { 1 = 2; } }",
     "t.as:1:28: the left side of an assignment must be a variable or a property"},
    {"package { function f() { f()++; } }", "t.as:1:26: '++' and '--' need a variable or a property"},
    {"package { function f() { delete x; } }", "t.as:1:26: 'delete' needs a property"},
    {"package { function f() { try { } } }", "t.as:1:34: expected 'catch' or 'finally' but found '}'"},
    {"package { function f() { for each (var i = 0; i < 1; i++) {} } }",
     "t.as:1:45: expected 'in' but found ';'"},
    {"package { function f() { for (var a = \"x\" in o) {} } }",
     "t.as:1:26: a for-in loop declares exactly one variable, without a value"},
    {"package { function f() { for (var a, b in o) {} } }",
     "t.as:1:26: a for-in loop declares exactly one variable, without a value"},
    {"package { function f() { switch (x) { default: default: } } }",
     "t.as:1:48: more than one 'default' in a switch"},
    {"package { function f() { switch (x) { x; } } }",
     "t.as:1:39: expected 'case' or 'default' but found 'x'"},
    {"package { function f(a = 1, b) {} }", "t.as:1:29: a required parameter after an optional one"},
    {"package { function f(...r, b) {} }", "t.as:1:26: the rest parameter must be the last"},
    {"package { function f() { with (o) {} } }", "t.as:1:26: 'with' is not supported"},
    {"package { public private var x; }", "t.as:1:18: more than one namespace attribute"},
    {"package { interface I { x = 1; } }", "t.as:1:25: expected a method declaration but found 'x'"},
    {"package { function f() { var class = 1; } }", "t.as:1:30: expected a name but found 'class'"},
    {"package { [Native(=)] function f(); }", "t.as:1:19: expected a directive argument but found '='"},
    {"package { namespace N = 3; }", "t.as:1:25: expected the namespace's URI string"},
    {"package { function f() { x = a ? b; } }", "t.as:1:35: expected ':' but found ';'"},
    {"package { var v:Vector.<int; }", "t.as:1:28: expected '>' but found ';'"},
    {"package { function f() { x = o.@a; } }", "t.as:1:32: XML attribute names are not supported"},
    {"package { function f() {", "t.as:1:25: expected '}' at the end of the block"},
};

TEST(AS3Parser, BrokenSourcesGiveTheirFirstError) {
    for (const auto& c : PARSER_ERROR_CASES) {
        auto r = parse(c.source, "t.as", 0);
        // Null must be handled before the comparison below, because comparing a std::string with a
        // null pointer is undefined. The empty source is the row that uses it.
        if (!c.error) {
            EXPECT_TRUE(r.ok()) << c.source;
            continue;
        }
        ASSERT_FALSE(r.ok()) << c.source;
        // Only the first error is compared, so this test doesn't notice extra ones. The cut and
        // mangled sources below check that there is exactly one.
        EXPECT_EQ(r.errors.front(), c.error) << c.source;
    }
}

TEST(AS3Parser, DeepNestingIsRefusedNotOverflowed) {
    // The brackets balance and the expression is otherwise valid, so depth alone can be the reason
    // for refusal. A real stack overflow would end the whole test program, not just fail this
    // test.
    std::string deep =
        "package { function f() { x = " + std::string(5000, '(') + "1" + std::string(5000, ')') + "; } }";
    auto r = parse(deep, "t.as", 0);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.errors[0].find("nesting too deep"), std::string::npos) << r.errors[0];

    // Statement blocks nest by a different route from expressions, so they need a depth check as
    // well. These are balanced too.
    std::string blocks =
        "package { function f() { " + std::string(5000, '{') + std::string(5000, '}') + " } }";
    EXPECT_FALSE(parse(blocks, "t.as", 0).ok());
    std::string unary = "package { function f() { x = " + std::string(10000, '-') + "1; } }";
    // For the blocks and the unary chain only the refusal is checked, not the wording of the
    // error.
    EXPECT_FALSE(parse(unary, "t.as", 0).ok());
}

// Every prefix of valid sources, and each with one byte replaced by each of a
// few troublesome bytes, parses to a tree or to one positioned error.
TEST(AS3Parser, CutAndMangledSourcesNeverCrash) {
    std::vector<std::string> sources;
    for (const auto& c : DEFINITION_CASES) sources.emplace_back(c.source);
    // The body rows need the same wrapper as in their own test. Without it parsing would stop at
    // the first token with "expected 'package'" and never reach the statement code.
    for (const auto& c : BODY_CASES)
        sources.push_back(std::string("package { function f() {\n") + c.source + "\n} }");
    // A braced list adds no terminator, so the loop visits just these 15 bytes. The zero byte is
    // listed on purpose, as it could be mistaken for the end of the text.
    const char replacements[] = {'{', '}', '(', ')',  '"',  '/',  '*', '<',
                                 '>', '.', ';', '\0', '\n', '\\', '['};
    size_t parsed = 0;
    // An ASSERT inside this lambda returns only from the lambda, so a failing input is recorded
    // and the loops carry on with the next one. The lambda has to return void for ASSERT to
    // compile.
    auto check = [&](const std::string& s) {
        auto r = parse(s, "t.as", 0);
        ++parsed;
        if (!r.ok()) {
            // Checked before errors[0] is read below.
            ASSERT_EQ(r.errors.size(), 1u) << s;
            // Searching backwards from index 0 can match only at the very start, so this is a test
            // for the prefix.
            ASSERT_EQ(r.errors[0].rfind("t.as:", 0), 0u) << s;
        }
    };
    for (const auto& src : sources) {
        // The bound is inclusive, so both the empty text and the whole source are tried. The cuts
        // also fall inside strings, numbers and two-character operators.
        for (size_t n = 0; n <= src.size(); ++n) check(src.substr(0, n));
        // Every third byte is replaced in turn. A source of 300 bytes gives 301 prefixes and 100
        // positions times 15 bytes, or 1500 mangled forms.
        for (size_t i = 0; i < src.size(); i += 3)
            for (char c : replacements) {
                // A fresh copy each time keeps the damage to a single byte. std::string stores its
                // length, so a zero byte in the middle doesn't shorten it.
                std::string m = src;
                m[i] = c;
                check(m);
            }
    }
    // Guards against a pass that proves nothing: if the tables or loops came out empty, no check
    // would run and none could fail.
    EXPECT_GT(parsed, 1000u);
}

}  // namespace
}  // namespace vindle::as3c
