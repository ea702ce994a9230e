// The body compiler on its own: method signatures (types, defaults, flags),
// the code of small functions as a listing, the layout the verifier relies
// on (labels at backward targets, depths, exception ranges) and the errors
// it reports.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "as3c/body.hpp"
#include "as3c/parser.hpp"
#include "as3c/tests/test_env.hpp"

namespace vindle::as3c {
namespace {

namespace sa = swf::avm2;
using testing::TestEnv;

// What compile_first hands back. `listing` stays empty when the function has no body or the source
// did not parse.
struct Result {
    CompiledFunction compiled;
    std::string listing;  // the code, then "stack N locals N scope N", then the exceptions
};

// Compiles the first package function of `source` (or with `native` set,
// as a native), in a fresh environment.
Result compile_first(TestEnv& env, const std::string& source, bool native = false,
                     FunctionContext::Kind kind = FunctionContext::Kind::PackageFunction) {
    static std::vector<ParseResult> keep;  // the trees outlive the test's env references
    keep.push_back(parse(source, "t.as", 0));
    const ParseResult& parsed = keep.back();
    // A non-fatal check followed by a return: the ASSERT macros return without a value, so they
    // cannot be used in a function that returns a Result.
    EXPECT_TRUE(parsed.ok()) << (parsed.ok() ? "" : parsed.errors[0]);
    Result out;
    if (!parsed.ok()) return out;
    // compile_function receives the function but not its file, so the environment has to know the
    // file before the call.
    env.file = &parsed.file;
    FunctionContext ctx;
    ctx.kind = kind;
    // The name is given as a string index, not as text. The sources passed in all call their
    // function f, and the signature test compares the method's name with the same env.string("f").
    ctx.name = env.string("f");
    ctx.is_native = native;
    // The function under test has to be the first member of the first package; closures inside it
    // are reached through the environment, not through the result.
    const ast::Member& m = parsed.file.packages[0].members[0];
    out.compiled = compile_function(*m.function, ctx, env);
    if (out.compiled.body) {
        // The depths are part of the listing, so a case fails on a wrong stack, register or scope
        // count even when the instructions are right. The scope pair is the initial depth, then
        // the maximum.
        const auto& b = *out.compiled.body;
        out.listing = testing::disassemble(b.code);
        out.listing += "stack " + std::to_string(b.max_stack) + " locals " + std::to_string(b.num_locals) +
                       " scope " + std::to_string(b.init_scope_depth) + ".." +
                       std::to_string(b.max_scope_depth) + "\n";
        // Offsets are in bytes and the end is exclusive. In the catch case the two opening
        // instructions take bytes 0 and 1, the call to g() takes 2 to 6 and the jump over the
        // handler 7 to 10, which gives "exception 2 7 -> 11". Its type 2 is the multiname that the
        // handler's Coerce uses for Error; type 0, as in the finally case, catches anything.
        for (const auto& e : b.exceptions)
            out.listing += "exception " + std::to_string(e.from_offset) + " " + std::to_string(e.to_offset) +
                           " -> " + std::to_string(e.target_offset) + " type " +
                           std::to_string(e.type_name.value) + "\n";
    }
    return out;
}

std::string pkg(const std::string& function) { return "package {\n" + function + "\n}"; }

// One signature that covers the forms a parameter can take here. The expected indices are asked of
// the environment after compiling, which works because a repeated request gives the index the
// compiler already stored.
TEST(AS3Body, SignatureTypesDefaultsAndFlags) {
    TestEnv env;
    auto r = compile_first(env, pkg("function f(a:int, b:String = \"x\", c = -1, d:Number = 2.5, e = null, "
                                    "g:* = undefined, h = 3000000000, ...rest):Number { return a; }"));
    const sa::Method& m = r.compiled.info;
    // The rest parameter is not among the seven; it shows up as the NEED_REST flag and as one more
    // register.
    ASSERT_EQ(m.params.size(), 7u);
    EXPECT_EQ(m.params[0].param_type.value, env.type_name(ast::TypeRef{"int", {}, {}}));
    // `a` stands before the first parameter with a default, so it must carry none itself.
    EXPECT_FALSE(m.params[0].default_value);
    EXPECT_EQ(m.params[1].param_type.value, env.type_name(ast::TypeRef{"String", {}, {}}));
    EXPECT_EQ(m.params[2].param_type.value, 0u);  // untyped: any
    namespace dv = sa::default_values;
    EXPECT_EQ(m.params[1].default_value, (sa::DefaultValue{dv::String{{env.string("x")}}}));
    // The minus sign is folded into the constant: the default is the integer -1, not an expression
    // evaluated at the call.
    EXPECT_EQ(m.params[2].default_value, (sa::DefaultValue{dv::Int{{env.integer(-1)}}}));
    EXPECT_EQ(m.params[3].default_value, (sa::DefaultValue{dv::Double{{env.number(2.5)}}}));
    EXPECT_EQ(m.params[4].default_value, (sa::DefaultValue{dv::Null{}}));
    EXPECT_EQ(m.params[5].default_value, (sa::DefaultValue{dv::Undefined{}}));
    // 3000000000 is above the largest int, 2147483647, but below 4294967296, so it is stored as a
    // uint instead of a double.
    EXPECT_EQ(m.params[6].default_value, (sa::DefaultValue{dv::Uint{{env.uinteger(3000000000u)}}}));
    EXPECT_EQ(m.return_type.value, env.type_name(ast::TypeRef{"Number", {}, {}}));
    EXPECT_EQ(m.name.value, env.string("f"));
    // The whole flag word is compared, so a stray NEED_ARGUMENTS or NEED_ACTIVATION would fail
    // here too.
    EXPECT_EQ(m.flags.bits, sa::MethodFlags::HAS_OPTIONAL | sa::MethodFlags::NEED_REST);
    ASSERT_TRUE(r.compiled.body);
    EXPECT_EQ(r.compiled.body->num_locals, 9u);  // this, seven parameters, the rest array
    EXPECT_TRUE(env.errors.empty());
}

// Infinity is a name, not a literal, so the compiler has to recognise it as a constant, and its
// negation as well, for it to be accepted as a default. HUGE_VAL is positive infinity with IEEE
// doubles, and the two signs have different bit patterns and so different pool entries.
TEST(AS3Body, InfiniteDefaultsOfBothSigns) {
    TestEnv env;
    auto r =
        compile_first(env, pkg("function f(a:Number = -Infinity, b:Number = Infinity, c = NaN):void { }"));
    const sa::Method& m = r.compiled.info;
    ASSERT_EQ(m.params.size(), 3u);
    namespace dv = sa::default_values;
    EXPECT_EQ(m.params[0].default_value, (sa::DefaultValue{dv::Double{{env.number(-HUGE_VAL)}}}));
    EXPECT_EQ(m.params[1].default_value, (sa::DefaultValue{dv::Double{{env.number(HUGE_VAL)}}}));
    EXPECT_TRUE(env.errors.empty());
}

// A function without a body still gets a full signature. The two sources differ in `native` alone,
// which must show in the flags: NATIVE for the first, 0 for the second.
TEST(AS3Body, NativeAndBodilessFunctionsHaveNoBody) {
    TestEnv env;
    auto native = compile_first(env, pkg("native function f(x:int):void;"), true);
    EXPECT_FALSE(native.compiled.body);
    EXPECT_EQ(native.compiled.info.flags.bits, sa::MethodFlags::NATIVE);
    EXPECT_EQ(native.compiled.info.params.size(), 1u);

    auto signature = compile_first(env, pkg("function f(x:int):void;"));
    EXPECT_FALSE(signature.compiled.body);
    EXPECT_EQ(signature.compiled.info.flags.bits, 0);
    EXPECT_TRUE(env.errors.empty());
}

// A branch offset counts from the byte after the four-byte branch. In the loop case the first jump
// ends at byte 9, and 9 + 6 = 15 is the condition; the IfTrue ends at 23, and 23 - 14 = 9 is the
// Label. The condition thus sits below the body, and one pass costs a single branch. An
// instruction that changes size inside the loop shifts both numbers.
struct ListingCase {
    const char* name;
    // In the short-circuit case both branches meet at byte 15, the second return: 7 + 8 from the
    // IfFalse on `a` and 12 + 3 from the IfTrue on `b`. The `!b` costs no instruction of its own,
    // as it just turns the sense of the jump around.
    const char* source;
    // In the finally case the cleanup is written out three times: on the return path, on the
    // normal exit and in the handler. The protected range is split around the first copy, into 2
    // to 9 and 14 to 16. With one unbroken range, an error thrown by h() in that copy would enter
    // the handler and run h() again.
    const char* listing;
};

// clang-format off
const ListingCase LISTING_CASES[] = {
    {"typed return and local",
     "function f(a:int):int { var b:Number; b = a * 2; return b; }",
     "GetLocal { index: 0 }\nPushScope\nPushNaN\nSetLocal { index: 2 }\n"
     "GetLocal { index: 1 }\nPushByte { value: 2 }\nMultiply\nConvertD\nSetLocal { index: 2 }\n"
     "GetLocal { index: 2 }\nConvertI\nReturnValue\nReturnVoid\n"
     "stack 2 locals 3 scope 0..1\n"},
    {"loop head gets a label, branch goes back to it",
     "function f() { var i = 0; while (i < 3) i = i + 1; }",
     "GetLocal { index: 0 }\nPushScope\nPushByte { value: 0 }\nSetLocal { index: 1 }\n"
     "Jump { offset: 6 }\nLabel\nGetLocal { index: 1 }\nPushByte { value: 1 }\nAdd\nSetLocal { index: 1 }\n"
     "GetLocal { index: 1 }\nPushByte { value: 3 }\nLessThan\nIfTrue { offset: -14 }\nReturnVoid\n"
     "stack 2 locals 2 scope 0..1\n"},
    {"short-circuit conditions jump without values",
     "function f(a, b) { if (a && !b) return 1; return 2; }",
     "GetLocal { index: 0 }\nPushScope\nGetLocal { index: 1 }\nIfFalse { offset: 8 }\n"
     "GetLocal { index: 2 }\nIfTrue { offset: 3 }\nPushByte { value: 1 }\nReturnValue\n"
     "PushByte { value: 2 }\nReturnValue\nReturnVoid\n"
     "stack 1 locals 3 scope 0..1\n"},
    {"logical value keeps the deciding operand",
     "function f(a, b) { return a || b; }",
     "GetLocal { index: 0 }\nPushScope\nGetLocal { index: 1 }\nDup\nIfTrue { offset: 2 }\nPop\n"
     "GetLocal { index: 2 }\nReturnValue\nReturnVoid\n"
     "stack 2 locals 3 scope 0..1\n"},
    {"catch restores the scopes and stores the error",
     "function f() { try { g(); } catch (e:Error) { h(e); } }",
     "GetLocal { index: 0 }\nPushScope\nFindPropStrict { index: Index<Multiname>(1) }\n"
     "CallPropVoid { index: Index<Multiname>(1), num_args: 0 }\nJump { offset: 19 }\nSetLocal { index: 2 }\n"
     "GetLocal { index: 0 }\nPushScope\nGetLocal { index: 2 }\nCoerce { index: Index<Multiname>(2) }\n"
     "SetLocal { index: 1 }\nKill { index: 2 }\nFindPropStrict { index: Index<Multiname>(3) }\n"
     "GetLocal { index: 1 }\nCallPropVoid { index: Index<Multiname>(3), num_args: 1 }\n"
     // the jump to the end of the statement, right after: the verifier makes it a nop
     "Jump { offset: 0 }\nReturnVoid\n"
     "stack 2 locals 3 scope 0..1\nexception 2 7 -> 11 type 2\n"},
    {"finally runs on the normal exit, on the return and on a throw",
     "function f():int { try { return g(); } finally { h(); } }",
     "GetLocal { index: 0 }\nPushScope\nFindPropStrict { index: Index<Multiname>(2) }\n"
     "CallProperty { index: Index<Multiname>(2), num_args: 0 }\nConvertI\nSetLocal { index: 1 }\n"
     "FindPropStrict { index: Index<Multiname>(3) }\nCallPropVoid { index: Index<Multiname>(3), num_args: 0 }\n"
     "GetLocal { index: 1 }\nReturnValue\n"
     "FindPropStrict { index: Index<Multiname>(3) }\nCallPropVoid { index: Index<Multiname>(3), num_args: 0 }\n"
     "Jump { offset: 10 }\nSetLocal { index: 1 }\nGetLocal { index: 0 }\nPushScope\n"
     "FindPropStrict { index: Index<Multiname>(3) }\nCallPropVoid { index: Index<Multiname>(3), num_args: 0 }\n"
     "GetLocal { index: 1 }\nThrow\nReturnVoid\n"
     // the copy on the return path (9 to 14) is outside the try it belongs to
     "stack 1 locals 2 scope 0..1\nexception 2 9 -> 25 type 0\nexception 14 16 -> 25 type 0\n"},
    {"captured locals live in the activation",
     "function f(p) { var q = 1; var r = 2; return function () { return p + q; }; }",
     "GetLocal { index: 0 }\nPushScope\nNewActivation\nDup\nSetLocal { index: 3 }\nPushScope\n"
     "GetLocal { index: 3 }\nGetLocal { index: 1 }\nSetSlot { index: 1 }\n"
     "GetLocal { index: 3 }\nPushByte { value: 1 }\nSetSlot { index: 2 }\n"
     "PushByte { value: 2 }\nSetLocal { index: 2 }\n"
     "NewFunction { index: Index<Method>(0) }\nReturnValue\nReturnVoid\n"
     "stack 2 locals 4 scope 0..2\n"},
    {"for-in walks with hasnext2",
     "function f(o) { for (var k in o) g(k); }",
     "GetLocal { index: 0 }\nPushScope\nGetLocal { index: 1 }\nCoerceA\nSetLocal { index: 3 }\n"
     "PushByte { value: 0 }\nSetLocal { index: 4 }\nJump { offset: 12 }\nLabel\n"
     "GetLocal { index: 3 }\nGetLocal { index: 4 }\nNextName\nSetLocal { index: 2 }\n"
     "FindPropStrict { index: Index<Multiname>(1) }\nGetLocal { index: 2 }\n"
     "CallPropVoid { index: Index<Multiname>(1), num_args: 1 }\nHasNext2 { object_register: 3, index_register: 4 }\n"
     "IfTrue { offset: -19 }\nKill { index: 3 }\nKill { index: 4 }\nReturnVoid\n"
     "stack 2 locals 5 scope 0..1\n"},
    {"switch compares strictly in order",
     "function f(x) { switch (x) { case 1: g(); break; default: h(); } }",
     "GetLocal { index: 0 }\nPushScope\nGetLocal { index: 1 }\nSetLocal { index: 2 }\n"
     "GetLocal { index: 2 }\nPushByte { value: 1 }\nIfStrictEq { offset: 4 }\nJump { offset: 9 }\n"
     "FindPropStrict { index: Index<Multiname>(1) }\nCallPropVoid { index: Index<Multiname>(1), num_args: 0 }\n"
     "Jump { offset: 5 }\n"
     "FindPropStrict { index: Index<Multiname>(2) }\nCallPropVoid { index: Index<Multiname>(2), num_args: 0 }\n"
     "ReturnVoid\nstack 2 locals 3 scope 0..1\n"},
    {"compound assignment and increments on properties go through temporaries",
     "function f(o) { o.n += 2; o[1]++; }",
     "GetLocal { index: 0 }\nPushScope\nGetLocal { index: 1 }\nSetLocal { index: 2 }\n"
     "GetLocal { index: 2 }\nGetProperty { index: Index<Multiname>(1) }\nPushByte { value: 2 }\nAdd\n"
     "SetLocal { index: 3 }\nGetLocal { index: 2 }\nGetLocal { index: 3 }\nSetProperty { index: Index<Multiname>(1) }\n"
     "Kill { index: 2 }\n"
     "GetLocal { index: 1 }\nSetLocal { index: 2 }\nPushByte { value: 1 }\nSetLocal { index: 3 }\n"
     "GetLocal { index: 2 }\nGetLocal { index: 3 }\nGetProperty { index: Index<Multiname>(2) }\nConvertD\nIncrement\n"
     "SetLocal { index: 4 }\nGetLocal { index: 2 }\nGetLocal { index: 3 }\nGetLocal { index: 4 }\n"
     "SetProperty { index: Index<Multiname>(2) }\nKill { index: 2 }\nKill { index: 3 }\nReturnVoid\n"
     "stack 3 locals 5 scope 0..1\n"},
    {"a nested vector type is applied inside out",
     "function f() { return new Vector.<Vector.<int>>(); }",
     "GetLocal { index: 0 }\nPushScope\nGetLex { index: Index<Multiname>(1) }\n"
     "GetLex { index: Index<Multiname>(1) }\nGetLex { index: Index<Multiname>(2) }\nApplyType { num_args: 1 }\n"
     "ApplyType { num_args: 1 }\nConstruct { num_args: 0 }\nReturnValue\nReturnVoid\n"
     "stack 3 locals 1 scope 0..1\n"},
};
// clang-format on

TEST(AS3Body, CodeListings) {
    // The activation case shows how registers are shared out: `p` arrives in register 1 and is
    // copied to slot 1, `q` lives in slot 2 and takes no register, and `r`, which the closure does
    // not use, gets register 2. The activation object itself is kept in register 3, so the count
    // is 4.
    for (const auto& c : LISTING_CASES) {
        // A fresh environment for each case starts the multiname numbering over, so the indices in
        // a listing depend on that case's source and not on the cases before it.
        TestEnv env;
        auto r = compile_first(env, pkg(c.source));
        // The texts are compared whole, so a change in instruction choice, register order or the
        // order in which names are first requested shows up here and means updating the listings.
        EXPECT_EQ(r.listing, c.listing) << c.name;
        // The streamed message is evaluated when the check fails, so errors[0] is not read from an
        // empty list.
        EXPECT_TRUE(env.errors.empty()) << c.name << ": " << env.errors[0];
    }
}

// Captures across two levels: the innermost function uses `p` of the outermost and `x` of the
// middle one, so both of those need an activation, and the middle function has to be compiled
// completely before its parent can refer to it.
TEST(AS3Body, ClosuresAreRegisteredWithTheirOwnCode) {
    TestEnv env;
    auto r = compile_first(
        env, pkg("function f(p) { return function (x) { return function () { return p + x; }; }; }"));
    ASSERT_TRUE(r.compiled.body);
    EXPECT_TRUE(r.compiled.info.flags.contains(sa::MethodFlags::NEED_ACTIVATION));
    // The innermost closure first (registered while its parent compiles), then its parent.
    ASSERT_EQ(env.abc.methods.size(), 2u);
    EXPECT_EQ(env.abc.method_bodies[0].method.value, 0u);
    // Captured variables are found by name on the scope chain, which is why both operands are read
    // with GetLex and not from registers.
    EXPECT_EQ(
        testing::disassemble(env.abc.method_bodies[0].code),
        "GetLex { index: Index<Multiname>(1) }\nGetLex { index: Index<Multiname>(2) }\nAdd\nReturnValue\n"
        "ReturnVoid\n");
    // The middle one holds `x` in its activation, one slot named as the variable.
    const auto& middle = env.abc.method_bodies[1];
    EXPECT_TRUE(env.abc.methods[1].flags.contains(sa::MethodFlags::NEED_ACTIVATION));
    ASSERT_EQ(middle.traits.size(), 1u);
    EXPECT_EQ(middle.traits[0].name.value, env.dynamic_name("x"));
    // Closures push no receiver scope of their own.
    EXPECT_EQ(testing::disassemble(middle.code).substr(0, 35), "NewActivation\nDup\nSetLocal { index:");
    // The outer function is not in env.abc, since compile_first returns it in the result. Its one
    // trait is `p`; a second would mean that something not captured was moved to the activation.
    ASSERT_EQ(r.compiled.body->traits.size(), 1u);
    EXPECT_EQ(r.compiled.body->traits[0].name.value, env.dynamic_name("p"));
}

// The name `arguments` has three possible meanings, tried in the cases below: the arguments
// object, an outside name and a declared local. NEED_ARGUMENTS must be set for the first alone,
// because that flag makes the runtime fill the extra register.
TEST(AS3Body, ArgumentsNamesTheArgumentsObjectAfterTheParameters) {
    struct Case {
        const char* source;
        bool needs_arguments;
        const char* listing;
    };
    // In the first case `this` is register 0 and the parameters are 1 and 2, so the object is read
    // from register 3 and the function has 4 locals.
    const Case cases[] = {
        // The register after the two parameters holds the arguments object.
        {"function f(a, b = 1) { return arguments; }", true,
         "GetLocal { index: 0 }\nPushScope\nGetLocal { index: 3 }\nReturnValue\nReturnVoid\n"
         "stack 1 locals 4 scope 0..1\n"},
        // A rest array excludes it: the name is an ordinary lookup.
        {"function f(a, ...r) { return arguments; }", false,
         "GetLocal { index: 0 }\nPushScope\nGetLex { index: Index<Multiname>(1) }\nReturnValue\nReturnVoid\n"
         "stack 1 locals 3 scope 0..1\n"},
        // A local of that name is the local.
        {"function f(a) { var arguments = 2; return arguments; }", false,
         "GetLocal { index: 0 }\nPushScope\nPushByte { value: 2 }\nSetLocal { index: 2 }\nGetLocal { index: "
         "2 "
         "}\nReturnValue\nReturnVoid\nstack 1 locals 3 scope 0..1\n"},
    };
    for (const auto& c : cases) {
        TestEnv env;
        auto r = compile_first(env, pkg(c.source));
        ASSERT_TRUE(r.compiled.body) << c.source;
        // The one flag is tested instead of the whole word, as the cases differ in other flags:
        // the second has a rest array, for instance.
        EXPECT_EQ(r.compiled.info.flags.contains(sa::MethodFlags::NEED_ARGUMENTS), c.needs_arguments)
            << c.source;
        EXPECT_EQ(r.listing, c.listing) << c.source;
    }
    // A closure has its own arguments object: the outer function needs none
    // and captures nothing.
    TestEnv env;
    auto r = compile_first(env, pkg("function f(a) { return function (x) { return arguments; }; }"));
    ASSERT_TRUE(r.compiled.body);
    EXPECT_FALSE(r.compiled.info.flags.contains(sa::MethodFlags::NEED_ARGUMENTS));
    // If `arguments` in the closure were taken for the outer function's, the outer one would have
    // to hold it in an activation, and this flag would give that away.
    EXPECT_FALSE(r.compiled.info.flags.contains(sa::MethodFlags::NEED_ACTIVATION));
    ASSERT_EQ(env.abc.methods.size(), 1u);
    EXPECT_TRUE(env.abc.methods[0].flags.contains(sa::MethodFlags::NEED_ARGUMENTS));
}

// The initializer creates the classes in list order, each with its base classes on the scope
// stack, root first. For D that means pushing Object and Base, reading Base once more as the base
// value for NewClass, then popping both scopes before the class is stored.
TEST(AS3Body, ScriptInitializerDefinesClassesUnderTheirBases) {
    TestEnv env;
    // The names are requested in this order, so they get the multiname indices 1 to 4 seen in the
    // listing: the interface is 4 although it is defined second.
    uint32_t object = env.dynamic_name("Object"), base = env.dynamic_name("Base"),
             derived = env.dynamic_name("D"), iface = env.dynamic_name("I");
    // Each entry holds the class index, its name, its bases from the root down to the direct one,
    // and whether it is an interface. Object and the interface have no bases and pass null to
    // NewClass.
    std::vector<ScriptClass> classes = {
        {0, object, {}, false},
        {1, iface, {}, true},
        {2, derived, {object, base}, false},
    };
    CompiledFunction f = compile_script_initializer(classes, {}, env);
    ASSERT_TRUE(f.body);
    EXPECT_EQ(testing::disassemble(f.body->code),
              "GetLocal { index: 0 }\nPushScope\n"
              "GetScopeObject { index: 0 }\nPushNull\nNewClass { index: Index<Class>(0) }\n"
              "InitProperty { index: Index<Multiname>(1) }\n"
              "GetScopeObject { index: 0 }\nPushNull\nNewClass { index: Index<Class>(1) }\n"
              "InitProperty { index: Index<Multiname>(4) }\n"
              "GetScopeObject { index: 0 }\nGetLex { index: Index<Multiname>(1) }\nPushScope\n"
              "GetLex { index: Index<Multiname>(2) }\nPushScope\nGetLex { index: Index<Multiname>(2) }\n"
              "NewClass { index: Index<Class>(2) }\nPopScope\nPopScope\nInitProperty { index: "
              "Index<Multiname>(3) }\n"
              "ReturnVoid\n");
    // One scope for the global object and two for the bases of D.
    EXPECT_EQ(f.body->max_scope_depth, 3u);
    // The target object waits on the stack below the base value, because InitProperty needs it
    // under the finished class.
    EXPECT_EQ(f.body->max_stack, 2u);
}

struct ErrorCase {
    const char* source;
    // Line, column and message, without the path that the parser's own diagnostics begin with.
    const char* error;
};

const ErrorCase ERROR_CASES[] = {
    {"function f() { break; }", "2:16: break outside a loop or switch"},
    {"function f() { continue; }", "2:16: continue outside a loop"},
    {"function f() { while (1) { break nowhere; } }", "2:28: unknown label nowhere"},
    {"function f() { a: { continue a; } }", "2:21: continue needs a loop label"},
    {"function f(a = g()) { }", "2:16: a parameter's default value must be a constant"},
    {"function f() { super(); }", "2:16: super() outside a constructor"},
    {"function f():void { return 1; }", "2:21: a void function returns no value"},
    {"function f() { o.ns::x = 1; }", "2:16: the qualified name ns::x is not a member of a known type"},
    // A function expression's own name is read-only inside it, also from
    // the closures inside it.
    {"function f() { var g = function h() { h = 1; }; }", "2:39: h is read-only"},
    {"function f() { var g = function h() { return function () { h++; }; }; }", "2:60: h is read-only"},
    {"function f() { var g = function h(...r) { return h; }; }",
     "2:24: a function expression with a rest parameter cannot use its own name h"},
};

// The sources all have to parse, since compile_first checks that; the errors come from the
// compiler alone. The first error is the one compared, so follow-up errors do not matter to a
// case.
TEST(AS3Body, ErrorsAreReportedAtTheirPlace) {
    for (const auto& c : ERROR_CASES) {
        TestEnv env;
        auto r = compile_first(env, pkg(c.source));
        // Fatal, because the next line reads errors[0].
        ASSERT_FALSE(env.errors.empty()) << c.source;
        EXPECT_EQ(env.errors[0], c.error) << c.source;
    }
}

}  // namespace
}  // namespace vindle::as3c

namespace vindle::as3c {
namespace {

// Starting points for the mangling test, dense on purpose: jumps out of try blocks, labels,
// closures that capture, accessors, vectors and compound assignment stand close together, so that
// one changed byte often yields another valid tree with an odd combination of them.
const char* const ROBUST_SOURCES[] = {
    R"(package {
class A extends B {
    static var n:int = 1;
    var s:String;
    for (var i = 0; i < 2; i++) n += i;
    function A(x:int = 2) { super(x); s = "a" + x; }
    override function f(a, ...r):int {
        try { if (a) return 1; else throw a; } catch (e:Error) { return e.v; } finally { n--; }
        return super.f(a) + r.length;
    }
    function get g():Number { return -n * 2.5; }
}
function h(o:A):* {
    var k = function (q) { return q + o.s + h; };
    switch (typeof o) { case "x": k(1); break; default: return k; }
    for each (var v in [1, 2]) { if (v is int) continue; }
    lbl: while (o) { do { break lbl; } while (false); }
    return o ? o.g : null;
}
var run = h(new A());
})",
    R"(package {
function f(a:int, b:Number = NaN):Boolean {
    var x = {p: [a, b], q: new <int>[1, 2], r: new Vector.<String>()};
    x.p[0] ^= 3; x["q"]--; delete x.r;
    var g = function () { var h = function () { return a + x.p.length; }; return h(); };
    return a > 0 && (b < 1 || !g()) ? a in x : x instanceof Object;
}
})",
};

// Sources that still parse after one byte is replaced compile with errors at
// worst, never a crash: the compiler holds its invariants on any tree.
TEST(AS3Body, MangledSourcesCompileWithoutCrashing) {
    // Mostly punctuation, which changes the structure of the tree rather than a name or a number.
    const char replacements[] = {'{', '}', '(', ')', ';', '.', ',', '=', '+', 'x', ' ', '[', ']', '!', '1'};
    size_t compiled = 0;
    for (const char* src : ROBUST_SOURCES) {
        std::string source = src;
        {
            // The unchanged source must compile without errors first; otherwise the mangled
            // variants would exercise little beyond error reporting.
            TestEnv env;
            auto parsed = parse(source, "t.as", 0);
            ASSERT_TRUE(parsed.ok()) << parsed.errors[0];
            testing::compile_program(env, parsed.file);
            EXPECT_TRUE(env.errors.empty()) << env.errors[0];
        }
        // Every second byte is tried with each of the 15 replacements, which halves the run time.
        // A replacement equal to the byte it replaces leaves the source as it was and does no
        // harm.
        for (size_t i = 0; i < source.size(); i += 2) {
            for (char c : replacements) {
                // Copied anew each time, so that changes do not pile up and a variant differs from
                // the source in at most one byte.
                std::string m = source;
                m[i] = c;
                auto parsed = parse(m, "t.as", 0);
                // After a parse error the tree is incomplete, and the compiler is not meant to be
                // given one.
                if (!parsed.ok()) continue;
                TestEnv env;
                // The errors are deliberately not looked at: a variant may be wrong in many ways,
                // and getting back from this call is the whole check.
                testing::compile_program(env, parsed.file);
                ++compiled;
            }
        }
    }
    // Guards the test itself: if the parser came to reject nearly all variants, the loops would
    // pass while compiling almost nothing.
    EXPECT_GT(compiled, 300u);
}

}  // namespace
}  // namespace vindle::as3c

namespace vindle::as3c {
namespace {

// Field initializers run first, then the super call (implicit unless the
// body makes it), then the body; a class without a constructor gets one.
TEST(AS3Body, ConstructorsInitializeFieldsThenCallSuper) {
    // In both classes member 0 is the field and member 1 the constructor; the indices below rely
    // on that.
    auto parsed = parse(
        "package { class C { var a:int = 1 + 2; function C() { trace(a); } }\n"
        "class D extends C { var b = 1; function D() { var x = 2; super(); } } }",
        "t.as", 0);
    ASSERT_TRUE(parsed.ok());
    const auto& c = parsed.file.packages[0].classes[0];
    const auto& d = parsed.file.packages[0].classes[1];
    TestEnv env;
    env.file = &parsed.file;
    // The environment's class and the context's class name and initializers describe the same
    // class, so they are changed together when the test moves on to D.
    env.current_class = &c;
    FunctionContext ctx;
    ctx.kind = FunctionContext::Kind::Constructor;
    ctx.class_name = "C";
    ctx.field_initializers = {&c.members[0]};
    auto explicit_body = compile_function(*c.members[1].function, ctx, env);
    ASSERT_TRUE(explicit_body.body);
    // The initializer runs before ConstructSuper, and its sum is computed at run time and
    // converted to the field's type, int. In the body, the bare `a` becomes a property read on
    // `this`, through the same multiname 1 that the initializer wrote.
    EXPECT_EQ(testing::disassemble(explicit_body.body->code),
              "GetLocal { index: 0 }\nPushScope\n"
              "GetLocal { index: 0 }\nPushByte { value: 1 }\nPushByte { value: 2 }\nAdd\nConvertI\n"
              "InitProperty { index: Index<Multiname>(1) }\n"
              "GetLocal { index: 0 }\nConstructSuper { num_args: 0 }\n"
              "FindPropStrict { index: Index<Multiname>(2) }\nGetLocal { index: 0 }\n"
              "GetProperty { index: Index<Multiname>(1) }\nCallPropVoid { index: Index<Multiname>(2), "
              "num_args: 1 }\n"
              "ReturnVoid\n");

    // For a constructor a missing body still produces code, unlike a package function, where it
    // produces none: the field and the super call need a place to run.
    ast::Function none;  // no body: a class that declares no constructor
    auto implicit = compile_function(none, ctx, env);
    ASSERT_TRUE(implicit.body);
    EXPECT_EQ(testing::disassemble(implicit.body->code),
              "GetLocal { index: 0 }\nPushScope\n"
              "GetLocal { index: 0 }\nPushByte { value: 1 }\nPushByte { value: 2 }\nAdd\nConvertI\n"
              "InitProperty { index: Index<Multiname>(1) }\n"
              "GetLocal { index: 0 }\nConstructSuper { num_args: 0 }\nReturnVoid\n");

    env.current_class = &d;
    ctx.class_name = "D";
    ctx.field_initializers = {&d.members[0]};
    auto with_super = compile_function(*d.members[1].function, ctx, env);
    ASSERT_TRUE(with_super.body);
    std::string listing = testing::disassemble(with_super.body->code);
    // Both searches agree when the name occurs no more than once, so the super() written in D must
    // not be joined by an implicit one.
    EXPECT_EQ(listing.find("ConstructSuper"), listing.rfind("ConstructSuper")) << listing;
    // D calls super() after a statement of its own, yet the field must still be set ahead of it.
    EXPECT_LT(listing.find("InitProperty"), listing.find("ConstructSuper")) << listing;
    EXPECT_TRUE(env.errors.empty());
}

}  // namespace
}  // namespace vindle::as3c

namespace vindle::as3c {
namespace {

// An environment where `concat` exists only in the AS3 namespace.
class NamespacedEnv : public TestEnv {
public:
    uint32_t as3_concat = 0;
    // Requested in the constructor, so the index is fixed before any compilation adds names.
    NamespacedEnv() { as3_concat = qname(public_ns(), "AS3$concat"); }
    // For `concat`, a namespace other than AS3 ends the search with no result instead of passing
    // to the base class, which could find the name by its own rules. Other names go to TestEnv
    // unchanged.
    std::optional<NameRef> lookup_lexical(std::string_view name, std::string_view ns) override {
        if (name == "concat") {
            if (ns != "AS3") return std::nullopt;
            NameRef r;
            r.multiname = as3_concat;
            r.is_method = true;
            return r;
        }
        return TestEnv::lookup_lexical(name, ns);
    }
    // AS3 is the one namespace known here; the last part of the test uses that to provoke the
    // unknown-namespace error.
    std::optional<NamespaceRef> lookup_namespace(std::string_view name) override {
        if (name == "AS3") return NamespaceRef{1};
        return std::nullopt;
    }
};

// The directive takes effect from its own position on: the first concat() is an error, while the
// second and the qualified third resolve to the same multiname.
TEST(AS3Body, UseNamespaceOpensItForUnqualifiedNames) {
    NamespacedEnv env;
    auto r =
        compile_first(env, pkg("function f() { concat(); use namespace AS3; concat(); AS3::concat(); }"));
    // Exactly one error also shows that compiling went on after it.
    ASSERT_EQ(env.errors.size(), 1u);
    EXPECT_EQ(env.errors[0], "2:16: unknown name concat");
    // Built from the environment's index rather than written out, because the number depends on
    // what TestEnv requested before.
    std::string mn = "Index<Multiname>(" + std::to_string(env.as3_concat) + ")";
    std::string call =
        "FindPropStrict { index: " + mn + " }\nCallPropVoid { index: " + mn + ", num_args: 0 }\n";
    // The two good calls must be adjacent and end the function, so the directive itself may emit
    // no code between or after them. What the failed call leaves before them is not fixed.
    EXPECT_NE(r.listing.find(call + call + "ReturnVoid"), std::string::npos) << r.listing;

    // The second way to open a namespace: through the context, for a function that has no
    // directive of its own. compile_first builds its own context, so this part calls the compiler
    // directly.
    NamespacedEnv opened;
    FunctionContext ctx;
    ctx.kind = FunctionContext::Kind::PackageFunction;
    ctx.open_namespaces = {"AS3"};
    auto parsed = parse(pkg("function f() { return concat(); }"), "t.as", 0);
    ASSERT_TRUE(parsed.ok());
    auto f = compile_function(*parsed.file.packages[0].members[0].function, ctx, opened);
    EXPECT_TRUE(opened.errors.empty());
    ASSERT_TRUE(f.body);
    // `mn` came from the first environment but fits this one, since both make the same requests
    // while being constructed.
    EXPECT_NE(testing::disassemble(f.body->code).find("FindPropStrict { index: " + mn + " }"),
              std::string::npos);

    NamespacedEnv other;
    compile_first(other, pkg("function f() { use namespace nowhere; }"));
    // An unknown namespace is reported once, at the directive itself.
    ASSERT_EQ(other.errors.size(), 1u);
    EXPECT_EQ(other.errors[0], "2:16: unknown namespace nowhere");
}

}  // namespace
}  // namespace vindle::as3c
