// Object literals kept in registers (optimizer::literals_to_registers), over
// the built-in class library: each body runs verified with and without the
// optimizer and gives the same result both ways; the optimizer's ops show
// which literals are still made.

#include <gtest/gtest.h>

#if __has_include("core/avm2/globals/layout.gen.h")
#include "core/avm2/globals/layout.gen.h"
#define VINDLE_GLOBALS_LIBRARY_BUILT 1
#else
#define VINDLE_GLOBALS_LIBRARY_BUILT 0
#endif

#include <string>
#include <string_view>

#include "core/avm2/avm2.hpp"
#include "core/avm2/domain.hpp"
#include "core/avm2/globals/error_builder.hpp"
#include "core/avm2/object/function_object.hpp"
#include "core/avm2/op.hpp"
#include "core/avm2/property_access.hpp"
#include "core/avm2/script.hpp"
#include "core/avm2/tests/stand_in.hpp"
#include "core/avm2/verify.hpp"
#include "swf/avm2/write.hpp"
#include "tests/tools/abcasm/abcasm.hpp"

namespace vindle::avm2 {
namespace {

#if VINDLE_GLOBALS_LIBRARY_BUILT

class LiteralRegistersTest : public ::testing::Test {
protected:
    LiteralRegistersTest() : arena_([](gc::Mutation& mc) { return mc.alloc<testing::TestRoot>(mc); }) {}

    // What `f(arg)` of a program of `body` (f's ops after its scope push;
    // `f_method` and `f_body` options of its method and body) gives with
    // the optimizer off and on, and how many `NewObject` ops the optimizer
    // leaves in f and, once called, in h (whose literal {a: x, b: 10} lives
    // in registers: h(x) is x + 10).
    struct Outcome {
        std::string off, on;
        size_t literals = 0;
    };
    Outcome run_f(const std::string& body, Value arg, const std::string& f_method = "",
                  const std::string& f_body = "") {
        const std::string text = std::string(PROLOGUE) + ".method mf params=(#0) " + f_method + "\n" +
                                 SCRIPT + ".body mf max_scope=2 " + f_body +
                                 "\n    getlocal_0\n    pushscope\n" + body + "\n.end\n";
        Outcome out;
        for (bool optimize : {false, true}) {
            arena_.mutate([&](gc::Mutation& mc, testing::TestRoot& root) {
                Activation library = Activation::from_nothing(*root.avm2, mc);
                if (!root.avm2->class_class) {
                    Avm2::load_player_globals(library);
                    root.avm2->error_builder = &globals::library_error_builder();
                }
                library.avm2().optimizer_enabled = optimize;
                Activation act(library.avm2(), library.gc(),
                               Domain::movie_domain(library.gc(), library.avm2().stage_domain));
                auto abc = abcasm::assemble(text);
                ASSERT_TRUE(abc) << abc.error();
                auto bytes = swf::avm2::write::write_abc(*abc);
                auto entry = Avm2::do_abc(act, bytes, std::nullopt, 0, act.domain(), {});
                ASSERT_TRUE(entry && *entry);
                auto globals = Script::globals(act, **entry);
                ASSERT_TRUE(globals);
                const Value holder = Value::object(*globals);
                auto r = call_property(act, holder, name(act, "f"), std::span<const Value>(&arg, 1));
                (optimize ? out.on : out.off) = shown(act, r);
                library.avm2().optimizer_enabled = true;
                if (!optimize) return;
                // (h is verified only once called.)
                for (const char* fn : {"f", "h"}) {
                    auto f = get_property(act, holder, name(act, fn));
                    ASSERT_TRUE(f && f->is_object());
                    const FunctionObjectData* fd = f->as_object().as<FunctionObjectData>();
                    ASSERT_TRUE(fd);
                    if (!fd->method()->verified) continue;
                    for (const Op& op : fd->method()->verified->ops)
                        out.literals += op.kind() == OpKind::NewObject;
                }
            });
        }
        return out;
    }

    static Multiname name(Activation& act, std::string_view n) {
        return Multiname::new_qname(act.avm2().namespaces.public_vm_internal(),
                                    common::AvmString::new_utf8(act.gc(), n));
    }

    // A result as text: an object by its class, anything else by its debug form.
    static std::string shown(Activation& act, const Result<Value>& r) {
        if (!r) return "error " + r.error().to_string(act);
        if (r->is_string()) return "string " + r->as_string().to_utf8();
        if (r->is_object() && r->as_object().instance_class())
            return "object " + r->as_object().instance_class()->name.local_name().to_utf8();
        return r->debug_string();
    }

    static constexpr const char* PROLOGUE = R"(.ns public package ""
.nsset pubs (public)
.mn Object qname public "Object"
.mn a qname public "a"
.mn b qname public "b"
.mn c qname public "c"
.mn zero qname public "0"
.mn anyA multiname "a" pubs
.mn late multinamel pubs
.mn hasOwnProperty qname public "hasOwnProperty"
.mn prototype qname public "prototype"
.mn f qname public "f"
.mn g qname public "g"
.mn h qname public "h"
.mn x qname public "x"
.method sinit
.method mg params=(#0)
.method mh params=(#0)
)";
    static constexpr const char* SCRIPT = R"(.script init=sinit
    trait method f method=mf id=0
    trait method g method=mg id=0
    trait method h method=mh id=0
    trait slot x id=0
.end
.body sinit max_scope=1
    getlocal_0
    pushscope
    returnvoid
.end
.body mg max_scope=1
    getlocal_0
    pushscope
    getlocal_1
    getproperty a
    returnvalue
.end
.body mh max_scope=1
    getlocal_0
    pushscope
    pushstring "a"
    getlocal_1
    pushstring "b"
    pushbyte 10
    newobject 2
    setlocal_2
    getlocal_2
    getproperty a
    getlocal_2
    getproperty b
    add
    returnvalue
.end
)";

    gc::Arena<testing::TestRoot> arena_;
};

// The literal `{a: arg, b: 4}` in register 2, as the cases below start.
constexpr const char* LITERAL = R"(
    pushstring "a"
    getlocal_1
    pushstring "b"
    pushbyte 4
    newobject 2
    coerce_a
    setlocal_2
)";

struct LiteralCase {
    const char* what;
    std::string body;  // after LITERAL
    const char* result;
    size_t literals;  // the NewObject ops the optimizer leaves
    const char* f_method = "";
    const char* f_body = "";
};

// Literals only read and written by fixed names live in registers; every
// other use keeps the object, and the result is the same either way.
TEST_F(LiteralRegistersTest, ALiteralLivesInRegistersOnlyWhileNothingCanSeeIt) {
    const LiteralCase cases[] = {
        {"read and written by name",
         "    getlocal_2\n    getlocal_2\n    getproperty a\n    getlocal_2\n    getproperty b\n    "
         "multiply\n"
         "    setproperty c\n    getlocal_2\n    getproperty c\n    returnvalue",
         "Integer(12)", 0},
        {"written with initproperty, read by a name of a set with the public namespace",
         "    getlocal_2\n    pushbyte 5\n    initproperty c\n    getlocal_2\n    getproperty anyA\n"
         "    getlocal_2\n    getproperty c\n    add\n    returnvalue",
         "Integer(8)", 0},
        {"kept on the stack by dup, then dropped",
         "    getlocal_2\n    dup\n    pop\n    getproperty b\n    returnvalue", "Integer(4)", 0},
        {"set on both paths of a branch, then read",
         "    getlocal_1\n    iftrue yes\n    getlocal_2\n    pushbyte 1\n    setproperty c\n    jump done\n"
         "yes:\n    getlocal_2\n    pushbyte 2\n    setproperty c\ndone:\n    getlocal_2\n    getproperty c\n"
         "    returnvalue",
         "Integer(2)", 0},
        {"set on one path only, then read",
         "    getlocal_1\n    iftrue done\n    getlocal_2\n    pushbyte 1\n    setproperty c\ndone:\n"
         "    getlocal_2\n    getproperty c\n    returnvalue",
         "Undefined", 1},
        {"read before any set", "    getlocal_2\n    getproperty c\n    returnvalue", "Undefined", 1},
        {"passed to a call", "    findpropstrict g\n    getlocal_2\n    callproperty g 1\n    returnvalue",
         "Integer(3)", 1},
        {"returned", "    getlocal_2\n    returnvalue", "object Object", 1},
        {"stored to a slot",
         "    findproperty x\n    getlocal_2\n    setproperty x\n    getlex x\n    getproperty a\n    "
         "returnvalue",
         "Integer(3)", 1},
        {"stored into another register",
         "    getlocal_2\n    setlocal_3\n    getlocal_3\n    getproperty a\n    returnvalue", "Integer(3)",
         1},
        {"its register given another value on one path, then read",
         "    getlocal_1\n    iftrue done\n    getlocal_1\n    setlocal_2\ndone:\n    getlocal_2\n"
         "    getproperty a\n    returnvalue",
         "Integer(3)", 1},
        {"its register given another value and read only after a store",
         "    getlocal_1\n    iftrue done\n    getlocal_1\n    setlocal_2\ndone:\n    pushstring \"a\"\n"
         "    pushbyte 6\n    newobject 1\n    setlocal_2\n    getlocal_2\n    getproperty a\n    "
         "returnvalue",
         "Integer(6)", 0},
        {"read by a run-time name",
         "    getlocal_2\n    pushstring \"a\"\n    getproperty late\n    returnvalue", "Integer(3)", 1},
        {"deleted from", "    getlocal_2\n    deleteproperty a\n    returnvalue", "Bool(true)", 1},
        {"asked with in", "    pushstring \"a\"\n    getlocal_2\n    in\n    returnvalue", "Bool(true)", 1},
        {"typeof", "    getlocal_2\n    typeof\n    returnvalue", "string object", 1},
        {"compared with itself", "    getlocal_2\n    getlocal_2\n    strictequals\n    returnvalue",
         "Bool(true)", 1},
        {"converted to a string", "    getlocal_2\n    convert_s\n    returnvalue", "string [object Object]",
         1},
        {"its method called",
         "    getlocal_2\n    pushstring \"a\"\n    callproperty hasOwnProperty 1\n    returnvalue",
         "Bool(true)", 1},
        {"under a handler",
         "start:\n    getlocal_2\n    getproperty a\n    returnvalue\nend:\ncatch:\n    pushbyte 9\n    "
         "returnvalue\n"
         "    .try start end catch",
         "Integer(3)", 1},
        {"in a body with an activation",
         "    newactivation\n    pop\n    getlocal_2\n    getproperty a\n    returnvalue", "Integer(3)", 1,
         "flags=0x02"},
        {"in a body with arguments", "    getlocal_2\n    getproperty a\n    returnvalue", "Integer(3)", 1,
         "flags=0x01"},
        // (A frame of 190 values, grown, might no longer fit the value stack
        // at the deepest calls allowed.)
        {"in a frame too long to grow", "    getlocal_2\n    getproperty a\n    returnvalue", "Integer(3)", 1,
         "", "locals=190"},
        {"its register named by a debug op",
         "    debug 1 \"o\" 1\n    getlocal_2\n    getproperty a\n    returnvalue", "Integer(3)", 1},
    };
    for (const LiteralCase& c : cases) {
        const Outcome o = run_f(std::string(LITERAL) + c.body, Value::integer(3), c.f_method, c.f_body);
        EXPECT_EQ(o.off, c.result) << c.what;
        EXPECT_EQ(o.on, o.off) << c.what;
        EXPECT_EQ(o.literals, c.literals) << c.what;
    }
}

// The literal's names themselves: one that Object has as a trait (in any
// namespace), an index, or a name given twice (whose first value is the one
// kept) keeps the object; a literal of no names, or one made from another
// literal's value, lives in registers.
TEST_F(LiteralRegistersTest, OnlyPlainNamesGivenOnceLiveInRegisters) {
    const LiteralCase cases[] = {
        {"a trait name of Object",
         "    pushstring \"hasOwnProperty\"\n    pushbyte 5\n    newobject 1\n    setlocal_2\n"
         "    getlocal_2\n    getproperty hasOwnProperty\n    returnvalue",
         "Integer(5)", 1},
        {"an index",
         "    pushstring \"0\"\n    pushbyte 5\n    newobject 1\n    setlocal_2\n    getlocal_2\n"
         "    getproperty zero\n    returnvalue",
         "Integer(5)", 1},
        {"a name given twice",
         "    pushstring \"a\"\n    pushbyte 5\n    pushstring \"a\"\n    pushbyte 6\n    newobject 2\n"
         "    setlocal_2\n    getlocal_2\n    getproperty a\n    returnvalue",
         "Integer(5)", 1},
        {"no names, then a set",
         "    newobject 0\n    setlocal_2\n    getlocal_2\n    pushbyte 7\n    setproperty a\n    "
         "getlocal_2\n"
         "    getproperty a\n    returnvalue",
         "Integer(7)", 0},
        // The inner literal is a value of the outer one (kept as an object);
        // the outer lives in registers.
        {"a literal inside a literal",
         "    pushstring \"a\"\n    pushstring \"b\"\n    getlocal_1\n    newobject 1\n    newobject 1\n"
         "    setlocal_2\n    getlocal_2\n    getproperty a\n    getproperty b\n    returnvalue",
         "Integer(3)", 1},
        // A method whose literal lives in registers, called from the loop of
        // another (its frames set up in place after the first): the sum of
        // h(i) for i below the argument.
        {"in a method called in a loop",
         "    pushbyte 0\n    setlocal_3\n    pushbyte 0\n    setlocal 4\n    jump test\ntop:\n    label\n"
         "    getlocal_3\n    findpropstrict h\n    getlocal 4\n    callproperty h 1\n    add\n    "
         "setlocal_3\n"
         "    inclocal_i 4\ntest:\n    getlocal 4\n    getlocal_1\n    iflt top\n    getlocal_3\n    "
         "returnvalue",
         "Integer(33)", 0},
        // The literal of each round in the same register, which holds null
        // before the loop: the sum of 2i + i for i below the argument.
        {"made in a loop",
         "    pushnull\n    setlocal_2\n    pushbyte 0\n    setlocal_3\n    pushbyte 0\n    setlocal 4\n"
         "    jump test\ntop:\n    label\n    pushstring \"a\"\n    getlocal_3\n    pushstring \"b\"\n    "
         "getlocal_3\n"
         "    pushbyte 2\n    multiply\n    newobject 2\n    setlocal_2\n    getlocal 4\n    getlocal_2\n"
         "    getproperty a\n    add\n    getlocal_2\n    getproperty b\n    add\n    setlocal 4\n"
         "    inclocal_i 3\ntest:\n    getlocal_3\n    getlocal_1\n    iflt top\n    getlocal 4\n    "
         "returnvalue",
         "Integer(9)", 0},
    };
    for (const LiteralCase& c : cases) {
        const Outcome o = run_f(c.body, Value::integer(3), c.f_method);
        EXPECT_EQ(o.off, c.result) << c.what;
        EXPECT_EQ(o.on, o.off) << c.what;
        EXPECT_EQ(o.literals, c.literals) << c.what;
    }
}

// A movie that gives Object.prototype the literal's names: a read of a name
// the literal set is its own value either way, and a read of one it did not
// set finds the prototype's (the literal stays an object).
TEST_F(LiteralRegistersTest, APrototypeWithTheLiteralsNamesChangesNoResult) {
    const std::string prototype =
        "    getlex Object\n    getproperty prototype\n    pushstring \"proto a\"\n    setproperty a\n"
        "    getlex Object\n    getproperty prototype\n    pushstring \"proto c\"\n    setproperty c\n";
    const LiteralCase cases[] = {
        {"a name the literal set", "    getlocal_2\n    getproperty a\n    returnvalue", "Integer(3)", 0},
        {"a name set after the literal",
         "    getlocal_2\n    pushbyte 8\n    setproperty c\n    getlocal_2\n    getproperty c\n    "
         "returnvalue",
         "Integer(8)", 0},
        {"a name never set", "    getlocal_2\n    getproperty c\n    returnvalue", "string proto c", 1},
    };
    for (const LiteralCase& c : cases) {
        const Outcome o = run_f(prototype + LITERAL + c.body, Value::integer(3));
        EXPECT_EQ(o.off, c.result) << c.what;
        EXPECT_EQ(o.on, o.off) << c.what;
        EXPECT_EQ(o.literals, c.literals) << c.what;
    }
}

#endif

}  // namespace
}  // namespace vindle::avm2
