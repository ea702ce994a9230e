// The verifier on assembled method bodies (fixtures/verify/*.abcasm): each
// fails with the error its first line expects, or verifies to the ops and
// exception table its ";|" lines list. Haxe-compiled methods verify, and a
// few of them translate to the ops written out here.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "core/avm2/optimizer/blocks.hpp"
#include "core/avm2/optimizer/constant_operands.hpp"
#include "core/avm2/optimizer/dce.hpp"
#include "core/avm2/optimizer/nop_remover.hpp"
#include "core/avm2/optimizer/peephole.hpp"
#include "core/avm2/optimizer/type_aware.hpp"
#include "core/avm2/tests/look_back_variants.hpp"
#include "core/avm2/tests/stand_in_library.hpp"
#include "core/avm2/verify.hpp"

namespace vindle::avm2 {
namespace {

using testing::Avm2Test;
namespace sa = swf::avm2;

std::string fixture(const std::string& name) { return std::string(VINDLE_TEST_FIXTURES) + "/" + name; }

// The stand-in library and the declarations the verifier tests add to it.
void load_libraries(Activation& act) {
    testing::load_stand_in_library(act);
    auto abc = abcasm::assemble(testing::read_text(fixture("verify_library.abcasm")));
    ASSERT_TRUE(abc) << abc.error();
    Avm2& avm2 = act.avm2();
    size_t n = std::max(abc->classes.size(), avm2.native_instance_allocator_table.size());
    avm2.native_instance_allocator_table.resize(n, nullptr);
    avm2.native_call_handler_table.resize(n, nullptr);
    avm2.native_custom_constructor_table.resize(n, nullptr);
    Activation lib(avm2, act.gc(), avm2.playerglobals_domain);
    auto unit = TranslationUnit::from_abc(act.gc(), std::make_shared<sa::AbcFile>(std::move(*abc)),
                                          avm2.playerglobals_domain, std::nullopt, {});
    auto classes = testing::load_in_dependency_order(lib, unit);
    ASSERT_TRUE(classes) << classes.error().to_string(lib);
    testing::mark_builtin_types(*classes);
}

// A method as the call path has it when it verifies: loaded, its signature
// resolved, and bound (free functions have no class).
Result<Method> prepare(Activation& act, TranslationUnit& unit, uint32_t index) {
    auto m = VINDLE_TRY(unit.load_method(index, false, act));
    if (!m->bound) {
        act.gc().write_barrier(m.data());
        m->bound = true;
    }
    VINDLE_TRY_VOID(Method::resolve_info(act, m));
    return m;
}

// The ops and then the exception table as text, one entry a line.
std::string listing(const VerifiedMethodInfo& info) {
    std::string out = disassemble(info.ops);
    for (size_t i = 0; i < info.exceptions.size(); ++i) {
        const auto& e = info.exceptions[i];
        out += "exception " + std::to_string(i) + ": " + std::to_string(e.first) + " " +
               std::to_string(e.end) + " -> " + std::to_string(e.target);
        if (e.catch_type) out += " type " + e.catch_type->name.to_qualified_name_no_mc();
        if (e.catch_class) out += " var " + e.catch_class->name.to_qualified_name_no_mc();
        out += "\n";
    }
    return out;
}

// A verification's listing, or its error.
std::string outcome(const Result<VerifiedMethodInfo>& r) {
    if (r) return listing(*r);
    auto f = testing::facts(r.error());
    if (!f) return "error " + r.error().debug_string();
    return "error " + std::string(qualified_name(f->cls)) + " " + std::to_string(f->id) + " " + f->message;
}

// Lines with their runs of blanks made one blank, blank lines dropped.
std::vector<std::string> normalized(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string w, joined;
        while (words >> w) joined += (joined.empty() ? "" : " ") + w;
        if (!joined.empty()) out.push_back(joined);
    }
    return out;
}

// One assembled case: its expectation lines, then the method (method 0 of
// the text) verified in a movie domain where the text's classes are defined.
struct Case {
    std::string path;
    std::string text;
    bool ok = false;
    std::string error_class;
    uint32_t error_id = 0;
    std::string message;
    std::string expected;  // the ";|" lines
    FrameShape frame;
    bool super = false;  // a method of a class whose superclass is Object
};

Case read_case(const std::string& path) {
    Case c;
    c.path = path;
    c.text = testing::read_text(path);
    std::istringstream in(c.text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.starts_with("; expect ok")) {
            c.ok = true;
        } else if (line.starts_with("; expect ")) {
            std::istringstream s(line.substr(9));
            s >> c.error_class >> c.error_id;
            std::getline(s, c.message);
            if (!c.message.empty()) c.message = c.message.substr(1);
        } else if (line.starts_with("; frame")) {
            std::istringstream s(line.substr(7));
            std::string w;
            while (s >> w) {
                if (w.starts_with("outer="))
                    c.frame.outer_scope_depth = static_cast<uint32_t>(std::stoul(w.substr(6)));
                if (w == "static_init") c.frame.static_init = true;
                if (w == "super") c.super = true;
            }
        } else if (line.starts_with(";|")) {
            c.expected += line.substr(2) + "\n";
        }
    }
    return c;
}

std::vector<std::string> cases() {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(fixture("verify")))
        if (e.path().extension() == ".abcasm") out.push_back(e.path().string());
    std::sort(out.begin(), out.end());
    return out;
}

class VerifyCase : public Avm2Test, public ::testing::WithParamInterface<std::string> {};

TEST_P(VerifyCase, GivesTheExpectedErrorOrOps) {
    Case c = read_case(GetParam());
    ASSERT_TRUE(c.ok || c.error_id) << "no expectation in " << c.path;
    auto abc = abcasm::assemble(c.text);
    ASSERT_TRUE(abc) << abc.error();
    run([&](Activation& act) {
        load_libraries(act);
        auto unit = TranslationUnit::from_abc(act.gc(), std::make_shared<sa::AbcFile>(std::move(*abc)),
                                              act.domain(), std::nullopt, {});
        auto classes = testing::load_in_dependency_order(act, unit);
        ASSERT_TRUE(classes) << classes.error().to_string(act);
        auto m = prepare(act, *unit, 0);
        ASSERT_TRUE(m) << m.error().to_string(act);
        if (c.super) {
            auto name = AvmString(act.strings().intern_static("Sub"));
            (*m)->bound_class = testing::complete_class(act, QName(act.avm2().namespaces.public_all(), name),
                                                        act.avm2().object_class);
        }
        auto r = verify_method(act, *m, c.frame);
        EXPECT_EQ(outcome(r), outcome(verify_method(act, *m, c.frame, VerifyPath::Reference)))
            << "the plain steps";
        if (c.ok) {
            ASSERT_TRUE(r) << r.error().to_string(act);
            EXPECT_EQ(normalized(listing(*r)), normalized(c.expected)) << listing(*r);
            return;
        }
        ASSERT_FALSE(r) << listing(*r);
        auto f = testing::facts(r.error());
        ASSERT_TRUE(f) << r.error().debug_string();
        EXPECT_EQ(qualified_name(f->cls), c.error_class);
        EXPECT_EQ(f->id, c.error_id);
        EXPECT_EQ(f->message, c.message);
    });
}

INSTANTIATE_TEST_SUITE_P(Fixtures, VerifyCase, ::testing::ValuesIn(cases()), [](const auto& info) {
    std::string n = std::filesystem::path(info.param).stem().string();
    for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
});

// Method 0 of an assembled text, verified in a movie domain where the text's
// classes are defined; `method` receives the method.
Result<VerifiedMethodInfo> verify_text(Activation& act, const std::string& text, FrameShape frame = {},
                                       Method* method = nullptr, VerifyPath path = VerifyPath::Direct) {
    auto abc = abcasm::assemble(text);
    if (!abc) {
        ADD_FAILURE() << abc.error();
        return fail(Error::host(abc.error()));
    }
    auto unit = TranslationUnit::from_abc(act.gc(), std::make_shared<sa::AbcFile>(std::move(*abc)),
                                          act.domain(), std::nullopt, {});
    VINDLE_TRY(testing::load_in_dependency_order(act, unit));
    auto m = VINDLE_TRY(prepare(act, *unit, 0));
    if (method) *method = m;
    return verify_method(act, m, frame, path);
}

TEST_F(Avm2Test, OpsAreSixteenBytes) {
    static_assert(sizeof(Op) == 16);
    static_assert(OP_KIND_COUNT == 187);
    EXPECT_EQ(op_kind_name(OpKind::Add), "Add");
    EXPECT_EQ(op_kind_name(OpKind::URShift), "URShift");
    EXPECT_EQ(static_cast<int>(OpKind::URShift), 155);
    // The joins of an operand into its op come after every other kind, then
    // the kinds added since, each at the end.
    EXPECT_EQ(static_cast<int>(OpKind::AddIConst), 156);
    EXPECT_EQ(op_kind_name(OpKind::AddILocal), "AddILocal");
    EXPECT_EQ(static_cast<int>(OpKind::FindPropGuarded), 166);
    EXPECT_EQ(static_cast<int>(OpKind::AddStringStoreLocal), 169);
    EXPECT_EQ(static_cast<int>(OpKind::LocalEqualsString), 170);
    EXPECT_EQ(static_cast<int>(OpKind::ModuloI), 172);
    EXPECT_EQ(static_cast<int>(OpKind::GetOuterSlot), 175);
    EXPECT_EQ(static_cast<int>(OpKind::SetScopeSlotLocal), 176);
    EXPECT_EQ(static_cast<int>(OpKind::ReturnLocal), 177);
    EXPECT_EQ(static_cast<int>(OpKind::ConvertSSwapPop), 178);
    EXPECT_EQ(static_cast<int>(OpKind::StringLength), 179);
    EXPECT_EQ(static_cast<int>(OpKind::CallClassName), 180);
    EXPECT_EQ(static_cast<int>(OpKind::ModuloIConst), 181);
    EXPECT_EQ(static_cast<int>(OpKind::GetLocalModuloIConst), 182);
    EXPECT_EQ(static_cast<int>(OpKind::TypeOfLocal), 183);
    EXPECT_EQ(static_cast<int>(OpKind::ReturnLocalString), 184);
    EXPECT_EQ(static_cast<int>(OpKind::LocalStringLength), 185);
    EXPECT_EQ(static_cast<int>(OpKind::SetTwoLocals), 186);
}

// The loop pushes and pops unchecked: bodies whose operand stack would run
// past its maximum or below its base on some path are refused whole, with
// the optimizer on and off, each path through loops, joins, handlers and the
// ops that take a counted number of values.
TEST_F(Avm2Test, BodiesThatWouldLeaveTheirOperandStackAreRefused) {
    struct Hostile {
        const char* what;
        const char* code;
        uint32_t max_stack;
        uint32_t error;
    };
    const Hostile cases[] = {
        {"a loop that leaves one value more each time round", "top:\n label\n pushnull\n jump top", 4, 1030},
        {"a join of two depths", "pushtrue\n iftrue skip\n pushnull\nskip:\n pop\n returnvoid", 4, 1030},
        {"a call of more arguments than are on the stack", "getlocal_0\n callproperty f 3\n returnvalue", 4,
         1024},
        {"an array of more values than are on the stack", "pushnull\n newarray 2\n returnvalue", 4, 1024},
        {"an object of more pairs than are on the stack",
         "pushstring \"s\"\n pushnull\n newobject 2\n returnvalue", 4, 1024},
        {"a handler that pops more than the caught value",
         "start:\n getlocal_0\n getproperty f\n pop\nend:\n returnvoid\ncatch:\n pop\n pop\n returnvoid\n"
         " .try start end catch",
         4, 1024},
        {"a handler that pushes past the maximum",
         "start:\n getlocal_0\n getproperty f\n pop\nend:\n returnvoid\ncatch:\n pushnull\n pushnull\n"
         " returnvoid\n .try start end catch",
         2, 1023},
        {"a push past the maximum on one branch",
         "pushtrue\n iffalse over\n pushnull\n pushnull\n pushnull\n pop\n pop\n pop\nover:\n returnvoid", 2,
         1023},
        {"a return of an empty stack", "returnvalue", 4, 1024},
    };
    const char* header = ".ns pub package \"\"\n.mn f qname pub \"f\"\n.string s \"s\"\n.method m\n";
    run([&](Activation& act) {
        load_libraries(act);
        for (bool optimize : {true, false}) {
            act.avm2().optimizer_enabled = optimize;
            for (const Hostile& h : cases) {
                auto r = verify_text(act, std::string(header) +
                                              ".body m locals=2 max_stack=" + std::to_string(h.max_stack) +
                                              " max_scope=1\n " + h.code + "\n.end\n");
                ASSERT_FALSE(r) << h.what << "\n" << listing(*r);
                auto facts = testing::facts(r.error());
                ASSERT_TRUE(facts) << r.error().debug_string();
                EXPECT_EQ(facts->id, h.error) << h.what << (optimize ? "" : " (optimizer off)");
            }
        }
        act.avm2().optimizer_enabled = true;
    });
}

TEST_F(Avm2Test, PushNanHasItsOwnBitPattern) {
    run([&](Activation& act) {
        auto r = verify_text(act, R"(
.double d nan
.method m
.body m max_stack=2
    pushnan
    pushdouble d
    returnvalue
.end
)");
        ASSERT_TRUE(r) << r.error().to_string(act);
        ASSERT_EQ(r->ops.size(), 3u);
        EXPECT_EQ(std::bit_cast<uint64_t>(r->ops[0].f64()), 0x7FFFFFFFE0000000u);
        EXPECT_TRUE(std::isnan(r->ops[1].f64()));
    });
}

// Runs of constant stores are found where the stores end up once the ops
// before them that do nothing at run time are gone, the last run up to its
// last store, on both paths and with the optimizer on and off: the first op
// of each run and how many stores follow it.
TEST_F(Avm2Test, ConstantStoreRunsAreFoundWhereTheirStoresAreKept) {
    struct RunCase {
        const char* what;
        const char* body;
        std::vector<std::pair<size_t, unsigned>> runs;
    };
    const RunCase cases[] = {
        {"from the first op",
         "pushint 1\nsetlocal_1\npushint 2\nsetlocal_2\npushnull\nsetlocal_3\nreturnvoid\n",
         {{0, 2}}},
        {"after dropped ops, two runs, the last one ending the stores",
         "debugline 1\ndebugline 2\ngetlocal_1\npop\ndebugline 3\npushint 1\nsetlocal_1\npushint 2\n"
         "setlocal_2\ndebugline 4\npushnull\nsetlocal_3\ninclocal 7\npushtrue\nsetlocal 4\npushfalse\n"
         "setlocal 5\npushundefined\nsetlocal 6\nreturnvoid\n",
         {{0, 2}, {4, 2}}},
        {"two stores only, then a store elsewhere",
         "debugline 1\npushint 1\nsetlocal_1\npushint 2\nsetlocal_2\ninclocal 7\npushint 3\nsetlocal_3\n"
         "returnvoid\n",
         {}},
    };
    run([&](Activation& act) {
        for (bool optimize : {true, false}) {
            act.avm2().optimizer_enabled = optimize;
            for (const RunCase& c : cases) {
                const std::string text =
                    std::string(".method m\n.body m locals=8 max_stack=2\n") + c.body + ".end\n";
                for (VerifyPath path : {VerifyPath::Direct, VerifyPath::Reference}) {
                    auto r = verify_text(act, text, {}, nullptr, path);
                    ASSERT_TRUE(r) << c.what << ": " << r.error().to_string(act);
                    std::vector<std::pair<size_t, unsigned>> runs;
                    for (size_t i = 0; i < r->ops.size(); ++i)
                        if (r->ops[i].kind() == OpKind::SetLocalConst && r->ops[i].constants_after() > 0)
                            runs.emplace_back(i, r->ops[i].constants_after());
                    EXPECT_EQ(runs, c.runs) << c.what << (path == VerifyPath::Direct ? "" : " (plain steps)")
                                            << (optimize ? "" : " (optimizer off)") << "\n"
                                            << listing(*r);
                    EXPECT_EQ(r->constant_runs.size(), c.runs.size()) << c.what;
                }
            }
        }
        act.avm2().optimizer_enabled = true;
    });
}

// With the optimizer on, an activation pushed only as a scope that nothing
// reads (its push elided) and kept in a register that is never read is not
// made at all; with the optimizer off it is made and pushed.
TEST_F(Avm2Test, AnActivationNothingReadsIsNotMade) {
    run([&](Activation& act) {
        const std::string text =
            ".method m flags=0x02\n.body m locals=2 max_stack=2\n    newactivation\n    dup\n    setlocal_1\n"
            "    pushscope\n    pushbyte 3\n    returnvalue\n.end\n";
        struct Expected {
            bool optimize;
            const char* listing;
        };
        const Expected expected[] = {
            {true, "0 PushInt 3\n1 ReturnValue\n"},
            {false, "0 NewActivation\n1 StoreLocal 1\n2 PushScope\n3 PushInt 3\n4 ReturnValue\n"},
        };
        for (const Expected& e : expected) {
            act.avm2().optimizer_enabled = e.optimize;
            for (VerifyPath path : {VerifyPath::Direct, VerifyPath::Reference}) {
                auto r = verify_text(act, text, {}, nullptr, path);
                ASSERT_TRUE(r) << r.error().to_string(act);
                EXPECT_EQ(normalized(listing(*r)), normalized(e.listing)) << listing(*r);
                EXPECT_TRUE(r->shared_activation.is_object());
            }
        }
        act.avm2().optimizer_enabled = true;
    });
}

// One activation object serves every call only where no op can tell it from
// another: it goes only to scope pushes and to registers read only to push
// it again, and nothing reads the scope stack by position or captures it.
TEST_F(Avm2Test, AnActivationIsSharedOnlyWhereNoOpCanTellItApart) {
    struct ShareCase {
        const char* what;
        const char* body;
        bool shared;
    };
    const ShareCase cases[] = {
        {"pushed as a scope", "newactivation\npushscope\nreturnvoid", true},
        {"kept in a register read only to be pushed again",
         "newactivation\ndup\nsetlocal_1\npushscope\npopscope\ngetlocal_1\npushscope\nreturnvoid", true},
        {"a closure made after it", "newactivation\npushscope\nnewfunction mc\npop\nreturnvoid", false},
        {"a closure made before it", "newfunction mc\npop\nnewactivation\npushscope\nreturnvoid", false},
        {"the scope read by position", "newactivation\npushscope\ngetscopeobject 0\npop\nreturnvoid", false},
        {"read from its register as a value",
         "newactivation\ndup\nsetlocal_1\npushscope\ngetlocal_1\nreturnvalue", false},
        {"stored over the receiver", "newactivation\nsetlocal_0\nreturnvoid", false},
        {"its register incremented", "newactivation\ndup\nsetlocal_1\npushscope\ninclocal 1\nreturnvoid",
         false},
        {"its register killed", "newactivation\ndup\nsetlocal_1\npushscope\nkill 1\nreturnvoid", true},
        {"its register the object of a hasnext2",
         "newactivation\ndup\nsetlocal_1\npushscope\nhasnext2 1 2\npop\nreturnvoid", false},
        {"its register the index of a hasnext2",
         "newactivation\ndup\nsetlocal_1\npushscope\nhasnext2 2 1\npop\nreturnvoid", false},
        {"popped", "newactivation\npop\nreturnvoid", false},
    };
    run([&](Activation& act) {
        for (bool optimize : {true, false}) {
            act.avm2().optimizer_enabled = optimize;
            for (const ShareCase& c : cases) {
                const std::string text =
                    std::string(
                        ".method m flags=0x02\n.method mc\n.body mc locals=1 max_stack=1\n"
                        "    returnvoid\n.end\n.body m locals=3 max_stack=2\n") +
                    c.body + "\n.end\n";
                for (VerifyPath path : {VerifyPath::Direct, VerifyPath::Reference}) {
                    auto r = verify_text(act, text, {}, nullptr, path);
                    ASSERT_TRUE(r) << c.what << ": " << r.error().to_string(act);
                    EXPECT_EQ(r->shared_activation.is_object(), c.shared)
                        << c.what << (path == VerifyPath::Direct ? "" : " (plain steps)")
                        << (optimize ? "" : " (optimizer off)");
                    size_t marked = 0;
                    for (const Op& op : r->ops)
                        marked += op.kind() == OpKind::NewActivation && op.shares_activation();
                    if (!optimize) EXPECT_EQ(marked, c.shared ? 1u : 0u) << c.what;
                }
            }
        }
        act.avm2().optimizer_enabled = true;
    });
}

// The catch scope class has one slot, named by the variable and typed by the
// catch type, whose default is that type's.
TEST_F(Avm2Test, CatchSlotsTakeTheDefaultOfTheirType) {
    run([&](Activation& act) {
        load_libraries(act);
        auto r = verify_text(act, R"(
.ns pub package ""
.mn int qname pub "int"
.mn Number qname pub "Number"
.mn Boolean qname pub "Boolean"
.mn String qname pub "String"
.mn e qname pub "e"
.method m
.body m locals=2 max_stack=1
start:
    inclocal 1
end:
    returnvoid
handler:
    throw
    .try start end handler type=int name=e
    .try start end handler type=Number name=e
    .try start end handler type=Boolean name=e
    .try start end handler type=String name=e
    .try start end handler name=e
    .try start end handler type=int
.end
)");
        ASSERT_TRUE(r) << r.error().to_string(act);
        ASSERT_EQ(r->exceptions.size(), 6u);
        std::vector<Value> defaults;
        for (size_t i = 0; i < 5; ++i) {
            const auto& e = r->exceptions[i];
            EXPECT_EQ(e.first, 0u);
            EXPECT_EQ(e.end, 1u);
            EXPECT_EQ(e.target, 2u);
            ASSERT_TRUE(e.catch_class);
            EXPECT_EQ(e.catch_class->name.local_name().to_utf8(), "e");
            auto vt = e.catch_class->vtable_checked();
            ASSERT_EQ(vt->slot_count(), 1u);
            EXPECT_EQ(vt->slot(0).cls.class_(), e.catch_type);
            defaults.push_back(vt->slot(0).default_value);
        }
        EXPECT_EQ(defaults[0].kind(), Value::Kind::Integer);
        EXPECT_EQ(defaults[0].as_integer(), 0);
        EXPECT_EQ(defaults[1].kind(), Value::Kind::Number);
        EXPECT_EQ(std::bit_cast<uint64_t>(defaults[1].as_number()), 0x7FFFFFFFE0000000u);
        EXPECT_EQ(defaults[2].kind(), Value::Kind::Bool);
        EXPECT_FALSE(defaults[2].as_bool());
        EXPECT_TRUE(defaults[3].is_null());
        EXPECT_TRUE(defaults[4].is_undefined());
        EXPECT_FALSE(r->exceptions[4].catch_type);
        // No variable: no catch class.
        EXPECT_FALSE(r->exceptions[5].catch_class);
        EXPECT_TRUE(r->exceptions[5].catch_type);
    });
}

// A verified body kept by its method holds its lookupswitch records and
// catch classes (referenced by nothing else) across collections.
TEST_F(Avm2Test, AKeptBodyKeepsWhatItsOpsHold) {
    gc::DynamicRoot<MethodData> kept;
    std::string before;
    run([&](Activation& act) {
        load_libraries(act);
        Method m;
        auto r = verify_text(act, R"(
.ns pub package ""
.mn e qname pub "e"
.method m
.body m locals=2 max_stack=1
start:
    getlocal_1
    convert_i
    lookupswitch a (a b)
a:
    inclocal 1
b:
end:
    returnvoid
handler:
    throw
    .try start end handler name=e
.end
)",
                             {}, &m);
        ASSERT_TRUE(r) << r.error().to_string(act);
        act.gc().write_barrier(m.data());
        m->verified = std::make_unique<VerifiedMethodInfo>(std::move(*r));
        before = listing(*m->verified);
        kept = act.gc().stash(m.data());
    });
    ASSERT_NE(before.find("LookupSwitch -> 3 (3 4)"), std::string::npos) << before;
    ASSERT_NE(before.find("var e"), std::string::npos) << before;
    for (int i = 0; i < 3; ++i) {
        arena_.collect_all();
        run([&](Activation& act) {
            for (int k = 0; k < 100; ++k) (void)act.gc().alloc<LookupSwitchData>();
        });
    }
    run([&](Activation& act) { EXPECT_EQ(listing(*act.gc().fetch(kept)->verified), before); });
}

// A class the domain does not define yet fails verification; once it is
// defined the same method verifies (nothing of the failed attempt was kept).
TEST_F(Avm2Test, AClassDefinedLaterVerifiesOnTheNextCall) {
    run([&](Activation& act) {
        Method m;
        auto first = verify_text(act, R"(
.ns pub package ""
.mn Later qname pub "Later"
.method m
.body m
    getlocal_0
    coerce Later
    returnvalue
.end
)",
                                 {}, &m);
        EXPECT_AVM2_ERROR(first, VerifyError, 1014, "Error #1014: Class Later could not be found.");
        auto name = AvmString(act.strings().intern_static("Later"));
        auto later = testing::complete_class(act, QName(act.avm2().namespaces.public_all(), name),
                                             act.avm2().object_class);
        Domain::export_class(act.gc(), act.domain(), name, act.avm2().namespaces.public_all(), later);
        auto second = verify_method(act, m, {});
        ASSERT_TRUE(second) << second.error().to_string(act);
        ASSERT_EQ(second->ops.size(), 3u);
        EXPECT_EQ(second->ops[1].class_(), later);
    });
}

// A class found for a unit's code is kept only when it was looked up in the
// unit's own domain: one found through a child domain is not there for a
// verification in the unit's domain, nor is the other way round hidden.
TEST_F(Avm2Test, AClassFoundThroughAnotherDomainIsNotKeptForTheUnit) {
    run([&](Activation& act) {
        Method m;
        auto child = Domain::movie_domain(act.gc(), act.domain());
        auto name = AvmString(act.strings().intern_static("OnlyInChild"));
        auto cls = testing::complete_class(act, QName(act.avm2().namespaces.public_all(), name),
                                           act.avm2().object_class);
        Domain::export_class(act.gc(), child, name, act.avm2().namespaces.public_all(), cls);
        // Made in the parent domain and first looked at there: not found.
        auto first = verify_text(act, R"(
.ns pub package ""
.mn OnlyInChild qname pub "OnlyInChild"
.method m
.body m
    getlocal_0
    coerce OnlyInChild
    returnvalue
.end
)",
                                 {}, &m);
        EXPECT_AVM2_ERROR(first, VerifyError, 1014, "Error #1014: Class OnlyInChild could not be found.");
        Activation in_child(act.avm2(), act.gc(), child);
        auto through_child = verify_method(in_child, m, {});
        ASSERT_TRUE(through_child) << through_child.error().to_string(act);
        EXPECT_EQ(through_child->ops[1].class_(), cls);
        auto again = verify_method(act, m, {});
        EXPECT_AVM2_ERROR(again, VerifyError, 1014, "Error #1014: Class OnlyInChild could not be found.");
    });
}

// A name a script of the verifying activation's domain defines is read from
// that script's globals; one no script there defines stays a lookup. What one
// verification found is not kept for the next: the same method verified in
// turn in two domains gives each domain's own listing every time.
TEST_F(Avm2Test, NamesFoundInScriptsAreLookedUpAfreshEachVerification) {
    run([&](Activation& act) {
        auto abc = abcasm::assemble(R"(
.ns pub package ""
.mn G qname pub "G"
.method m
.body m max_stack=1 locals=1 init_scope=0 max_scope=1
    getlocal_0
    pushscope
    findpropstrict G
    pop
    returnvoid
.end
)");
        ASSERT_TRUE(abc) << abc.error();
        auto unit = TranslationUnit::from_abc(act.gc(), std::make_shared<sa::AbcFile>(std::move(*abc)),
                                              act.domain(), std::nullopt, {});
        // A script of the activation's domain that defines G.
        auto script = act.gc().alloc<ScriptData>();
        Domain::export_definition(
            act.gc(), act.domain(),
            QName(act.avm2().namespaces.public_all(), AvmString(act.strings().intern_static("G"))), script);
        auto m = prepare(act, *unit, 0);
        ASSERT_TRUE(m);
        Activation elsewhere(act.avm2(), act.gc(), Domain::movie_domain(act.gc(), act.avm2().stage_domain));
        auto text = [&](Activation& a) {
            auto r = verify_method(a, *m, FrameShape{0, false});
            return r ? listing(*r) : "error " + r.error().debug_string();
        };
        const std::string here = text(act);
        const std::string there = text(elsewhere);
        EXPECT_NE(here.find("GetScriptGlobals"), std::string::npos) << here;
        EXPECT_NE(there.find("FindPropStrict"), std::string::npos) << there;
        for (int round = 0; round < 2; ++round) {
            EXPECT_EQ(text(act), here);
            EXPECT_EQ(text(elsewhere), there);
        }
    });
}

// A class found through a parent domain is not kept where a nearer domain
// may later define the name so that a lookup from the unit's domain meets
// that class first: in another namespace of a multiname's set, or in an
// older version of the public namespace than the parent's (which no entry of
// the parent's refuses). Verification must give what the lookup gives.
TEST_F(Avm2Test, AClassFoundInAParentIsNotKeptWhereANearerDefinitionWouldComeFirst) {
    enum class Later { Mine, PublicAll };
    struct Case {
        const char* name;
        const char* multiname;      // how the unit names the class
        ApiVersion parent_version;  // of the public namespace the parent defines it in
        Later later;
        bool in_middle;  // the later class in the domain between, not the unit's own
    };
    const char* by_set = R"(.mn Shadowed multiname "Shadowed" both)";
    const char* by_qname = R"(.mn Shadowed qname pub "Shadowed")";
    const Case cases[] = {
        {"set, the unit's domain", by_set, ApiVersion::AllVersions, Later::Mine, false},
        {"set, the domain between", by_set, ApiVersion::AllVersions, Later::Mine, true},
        {"newer public, the unit's domain", by_qname, ApiVersion::SWF_12, Later::PublicAll, false},
        {"newer public, the domain between", by_qname, ApiVersion::SWF_12, Later::PublicAll, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run([&](Activation& act) {
            auto middle = Domain::movie_domain(act.gc(), act.domain());
            auto own = Domain::movie_domain(act.gc(), middle);
            auto name = AvmString(act.strings().intern_static("Shadowed"));
            Namespace parent_ns =
                act.avm2().namespaces.public_namespaces[static_cast<size_t>(c.parent_version)];
            Namespace later_ns = c.later == Later::Mine
                                     ? Namespace::package(act.gc(), act.strings().intern_static("mine"),
                                                          ApiVersion::AllVersions)
                                     : act.avm2().namespaces.public_all();
            auto first_class = testing::complete_class(act, QName(parent_ns, name), act.avm2().object_class);
            Domain::export_class(act.gc(), act.domain(), name, parent_ns, first_class);
            Activation in_own(act.avm2(), act.gc(), own);
            Method m;
            auto first = verify_text(in_own, std::string(R"(
.ns pub package ""
.ns mine package "mine"
.nsset both (mine pub)
)") + c.multiname + R"(
.method m
.body m
    getlocal_0
    coerce Shadowed
    returnvalue
.end
)",
                                     {}, &m);
            ASSERT_TRUE(first) << first.error().to_string(act);
            EXPECT_EQ(first->ops[1].class_(), first_class);
            auto nearer = testing::complete_class(act, QName(later_ns, name), act.avm2().object_class);
            Domain::export_class(act.gc(), c.in_middle ? middle : own, name, later_ns, nearer);
            for (int round = 0; round < 2; ++round) {
                auto again = verify_method(in_own, m, {});
                ASSERT_TRUE(again) << again.error().to_string(act);
                EXPECT_EQ(again->ops[1].class_(), nearer) << "round " << round;
            }
        });
    }
}

// Many overlapping handlers over code that throws here and there: an entry
// is usable exactly when its range holds an instruction that can throw, and
// its range and target become the op indices of its labels.
// The walk takes instructions of one byte, and of two whose operand is one
// byte below 0x80, without decoding them. Each body here is written once in
// those forms and once with the same operands in longer u30 encodings, which
// are decoded: both give the same listing (optimizer on and off), or the
// same error at the register and slot limits.
TEST_F(Avm2Test, ShortFormsTranslateAsTheirDecodedForms) {
    struct Pair {
        const char* name;
        const char* header;  // the .body line's values
        const char* quick;   // .raw bytes
        const char* decoded;
    };
    const Pair pairs[] = {
        {"locals", "locals=6 max_stack=2 max_scope=1",
         "0xD0 0x30 0xD1 0x29 0xD3 0xD6 0x62 0x04 0x63 0x05 0x62 0x05 0x48",
         "0x62 0x80 0x00 0x30 0x62 0x81 0x00 0x29 0x62 0x83 0x00 0x63 0x82 0x00 0x62 0x84 0x00 0x63 0x85 "
         "0x00 "
         "0x62 0x85 0x00 0x48"},
        {"register writes", "locals=6 max_stack=1", "0x08 0x04 0xC2 0x05 0xC3 0x05 0x92 0x03 0x94 0x02 0x47",
         "0x08 0x84 0x00 0xC2 0x85 0x00 0xC3 0x85 0x00 0x92 0x83 0x00 0x94 0x82 0x00 0x47"},
        {"int arithmetic on registers", "locals=3 max_stack=2",
         "0xD1 0x73 0xD2 0x73 0xA0 0x73 0xD5 0xD1 0x24 0x07 0xA2 0x48",
         "0x62 0x81 0x00 0x73 0x62 0x82 0x00 0x73 0xA0 0x73 0x63 0x81 0x00 0x62 0x81 0x00 0x24 0x07 0xA2 "
         "0x48"},
        {"a short getlocal at the register count", "locals=3 max_stack=1", "0xD3 0x48",
         "0x62 0x83 0x00 0x48"},
        {"a short setlocal at the register count", "locals=2 max_stack=1", "0x20 0xD6 0x47",
         "0x20 0x63 0x82 0x00 0x47"},
        {"a register operand at the count", "locals=2 max_stack=1", "0x62 0x02 0x48", "0x62 0x82 0x00 0x48"},
        {"a kill at the count", "locals=2", "0x08 0x02 0x47", "0x08 0x82 0x00 0x47"},
        {"slot zero", "locals=1 max_stack=1", "0xD0 0x6C 0x00 0x48", "0xD0 0x6C 0x80 0x00 0x48"},
        {"a slot the receiver lacks", "locals=1 max_stack=2", "0xD0 0xD0 0x6D 0x01 0x47",
         "0xD0 0xD0 0x6D 0x81 0x00 0x47"},
        {"an operand byte past the end", "locals=2 max_stack=1", "0x62", "0x62 0x80"},
    };
    auto body = [](const Pair& p, const char* bytes) {
        return std::string(".method m\n.body m ") + p.header + "\n    .raw " + bytes + "\n.end\n";
    };
    run([&](Activation& act) {
        auto outcome_of = [&](const std::string& text) { return outcome(verify_text(act, text)); };
        for (bool optimize : {true, false}) {
            act.avm2().optimizer_enabled = optimize;
            for (const Pair& p : pairs) {
                std::string quick = outcome_of(body(p, p.quick));
                EXPECT_EQ(quick, outcome_of(body(p, p.decoded)))
                    << p.name << (optimize ? "" : ", optimizer off");
                EXPECT_FALSE(quick.empty()) << p.name;
            }
        }
        act.avm2().optimizer_enabled = true;
        // The byte forms themselves: an operand below 0x80 is taken, one from
        // 0x80 up is decoded, each as a signed byte.
        auto pushes =
            outcome_of(body(Pair{"", "max_stack=3", "", ""}, "0x24 0x7F 0x24 0x80 0x24 0xFF 0x29 0x29 0x48"));
        EXPECT_NE(pushes.find("PushInt 127"), std::string::npos) << pushes;
        EXPECT_NE(pushes.find("PushInt -128"), std::string::npos) << pushes;
        EXPECT_NE(pushes.find("PushInt -1"), std::string::npos) << pushes;
    });
}

// A two-byte form whose operand byte would lie past the code is decoded, and
// fails as a truncated instruction, whatever the form (register, slot, byte
// or scope), after the receiver's load or as the body's only byte; as the
// plain steps give it.
TEST_F(Avm2Test, ATwoByteFormCutShortByTheEndOfTheCodeFails) {
    const struct {
        const char* name;
        uint8_t opcode;
    } forms[] = {
        {"getlocal", 0x62},   {"setlocal", 0x63}, {"kill", 0x08},       {"inclocal", 0x92},
        {"inclocal_i", 0xC2}, {"declocal", 0x94}, {"declocal_i", 0xC3}, {"pushbyte", 0x24},
        {"pushshort", 0x25},  {"getslot", 0x6C},  {"setslot", 0x6D},    {"getscopeobject", 0x65},
    };
    run([&](Activation& act) {
        for (const auto& f : forms) {
            for (const char* before : {"", "0xD0 "}) {
                char op[8];
                std::snprintf(op, sizeof op, "0x%02X", f.opcode);
                const std::string text =
                    std::string(".method m\n.body m locals=4 max_stack=2 max_scope=1\n    .raw ") + before +
                    op + "\n.end\n";
                const std::string direct = outcome(verify_text(act, text));
                EXPECT_NE(direct.find(" 1020 "), std::string::npos)
                    << f.name << " after '" << before << "': " << direct;
                EXPECT_EQ(direct, outcome(verify_text(act, text, {}, nullptr, VerifyPath::Reference)))
                    << f.name;
            }
        }
    });
}

// Every operand byte a two-byte form takes in place (0 to 0x7F) gives the op
// of the same instruction with its operand decoded in full (the same value
// in two bytes), for each form.
TEST_F(Avm2Test, EveryOperandOfATwoByteFormTranslatesAsDecoded) {
    struct Form {
        const char* name;
        const char* before;  // the code before the instruction
        uint8_t opcode;
        // Whether the operand is a u30 (else a byte, whose forms from 0x80 up
        // are other values), and whether the code after reads the register
        // back (else it returns what the instruction pushed).
        bool u30;
        bool writes;
    };
    const Form forms[] = {
        {"getlocal", "", 0x62, true, false},
        {"setlocal", "0x20", 0x63, true, true},
        {"kill", "", 0x08, true, true},
        {"inclocal", "", 0x92, true, true},
        {"inclocal_i", "", 0xC2, true, true},
        {"declocal", "", 0x94, true, true},
        {"declocal_i", "", 0xC3, true, true},
        {"pushbyte", "", 0x24, false, false},
        // (A u30, taken in place below 0x80 with the value pushbyte's form gives.)
        {"pushshort", "", 0x25, true, false},
        {"getscopeobject", "", 0x65, false, false},
        {"getslot", "0xD0", 0x6C, true, false},
    };
    auto hex = [](uint32_t b) {
        char text[8];
        std::snprintf(text, sizeof text, "0x%02X", b);
        return std::string(text);
    };
    run([&](Activation& act) {
        auto outcome_of = [&](const std::string& text) { return outcome(verify_text(act, text)); };
        for (bool optimize : {false, true}) {
            act.avm2().optimizer_enabled = optimize;
            for (const Form& f : forms) {
                for (uint32_t operand = 0; operand < 0x80; ++operand) {
                    // Scopes enough for getscopeobject's index: the receiver
                    // pushed that many times.
                    std::string scopes;
                    if (f.opcode == 0x65)
                        for (uint32_t i = 0; i <= operand; ++i) scopes += "0xD0 0x30 ";
                    const std::string after =
                        f.writes ? "0x62 " + hex(operand | 0x80) + " 0x00 0x48" : std::string("0x48");
                    auto body = [&](const std::string& instruction) {
                        return ".method m\n.body m locals=128 max_stack=2 max_scope=129\n    .raw " + scopes +
                               f.before + " " + instruction + " " + after + "\n.end\n";
                    };
                    const std::string where = std::string(f.name) + " " + std::to_string(operand) +
                                              (optimize ? "" : ", optimizer off");
                    std::string quick = outcome_of(body(hex(f.opcode) + " " + hex(operand)));
                    if (f.u30) {
                        EXPECT_EQ(quick,
                                  outcome_of(body(hex(f.opcode) + " " + hex(operand | 0x80) + " 0x00")))
                            << where;
                    } else if (!optimize || f.opcode == 0x24) {
                        // A byte operand has no longer form: the op names it
                        // (the rewrites read the receiver's scope entry from
                        // its register).
                        const std::string op = f.opcode == 0x24 ? "PushInt " : "GetScopeObject ";
                        EXPECT_NE(quick.find(op + std::to_string(operand) + "\n"), std::string::npos)
                            << where << ":\n"
                            << quick;
                    }
                    // The receiver has no slot to read; every other form verifies.
                    if (f.opcode != 0x6C) EXPECT_EQ(quick.rfind("error", 0), std::string::npos) << where;
                }
            }
        }
        act.avm2().optimizer_enabled = true;
    });
}

// The ops that only move values between the stack and the registers carry
// the types the rewrites read (a coercion of a value already of its type is
// dropped), and fail at the stack's edges with the errors of every other op.
TEST_F(Avm2Test, OpsThatOnlyMoveValuesCarryTheirTypes) {
    struct Flow {
        const char* code;
        const char* op;  // an op kind in the listing
        bool kept;       // whether the optimizer keeps it
    };
    const Flow flows[] = {
        {"pushint 1\n pushstring \"s\"\n swap\n coerce_i", "CoerceI", false},
        {"pushstring \"s\"\n pushint 1\n swap\n coerce_i", "CoerceI", true},
        {"pushint 1\n dup\n coerce_i", "CoerceI", false},
        {"pushint 1\n nop\n coerce_i", "CoerceI", false},
        {"pushint 1\n convert_o\n coerce_i", "CoerceI", false},
        {"pushint 1\n coerce_a\n coerce_i", "CoerceI", true},
        {"pushint 1\n setlocal 1\n pushnull\n pop\n getlocal 1\n coerce_i", "CoerceI", false},
        {"pushint 1\n setlocal 1\n kill 1\n getlocal 1\n coerce_i", "CoerceI", true},
        {"inclocal_i 1\n getlocal 1\n coerce_i", "CoerceI", false},
        {"declocal_i 1\n getlocal 1\n coerce_i", "CoerceI", false},
        {"inclocal 1\n getlocal 1\n coerce_d", "CoerceD", false},
        {"declocal 1\n getlocal 1\n coerce_i", "CoerceI", true},
        {"pushdouble d\n coerce_d", "CoerceD", false},
        {"pushnull\n coerce_s", "CoerceS", false},
        {"pushundefined\n coerce_s", "CoerceS", true},
        {"pushint 1\n typeof\n coerce String", "Coerce ", false},
        {"pushint 1\n convert_s\n coerce String", "Coerce ", false},
        {"pushstring \"s\"\n coerce String", "Coerce ", false},
        {"pushtrue\n coerce_b\n coerce_b", "CoerceB", false},
        {"pushtrue\n iftrue yes\n pushint 1\n returnvalue\nyes:\n pushint 2", "IfTrue", false},
        {"pushfalse\n iffalse yes\n pushint 1\n returnvalue\nyes:\n pushint 2", "IfFalse", false},
        {"getlocal 1\n iftrue yes\n pushint 1\n returnvalue\nyes:\n pushint 2", "IfTrue", true},
        {"pushint 1\n pushint 2\n add_i\n coerce_i", "CoerceI", false},
        {"pushint 1\n pushint 2\n bitand\n coerce_i", "CoerceI", false},
        {"pushint 1\n pushint 2\n urshift\n coerce_u", "CoerceU", false},
        {"pushint 1\n pushint 2\n urshift\n coerce_i", "CoerceI", true},
        {"pushint 1\n pushint 2\n multiply\n coerce_d", "CoerceD", false},
        {"pushint 1\n pushint 2\n divide\n coerce_i", "CoerceI", true},
        {"pushdouble d\n increment_i\n coerce_i", "CoerceI", false},
        {"pushint 1\n negate\n coerce_d", "CoerceD", false},
        {"pushint 1\n not\n coerce_b", "CoerceB", false},
        {"getlocal 1\n coerce_i\n coerce_i", "CoerceI", true},
        {"getlocal 0\n pushscope\n popscope\n getlocal 1\n pushscope\n getscopeobject 0", "GetScopeObject",
         true},
        {"getlocal 0\n pushscope\n getscopeobject 0", "GetScopeObject", false},
    };
    const char* header = R"(.ns pub package ""
.mn String qname pub "String"
.double d 1.5
.method m
)";
    run([&](Activation& act) {
        load_libraries(act);
        act.avm2().optimizer_enabled = true;
        for (const Flow& f : flows) {
            auto r = verify_text(act, std::string(header) + ".body m locals=2 max_stack=3\n " + f.code +
                                          "\n returnvalue\n.end\n");
            ASSERT_TRUE(r) << f.code << ": " << r.error().to_string(act);
            std::string ops = listing(*r);
            EXPECT_EQ(ops.find(f.op) != std::string::npos, f.kept) << f.code << "\n" << ops;
        }
        struct Edge {
            const char* code;
            uint32_t max_stack;
            uint32_t error;
        };
        const Edge edges[] = {
            {"getlocal 0", 0, 1023},
            {"pushint 1", 0, 1023},
            {"pushdouble d", 0, 1023},
            {"pushtrue", 0, 1023},
            {"pushfalse", 0, 1023},
            {"pushnull", 0, 1023},
            {"pushundefined", 0, 1023},
            {"pushstring \"s\"", 0, 1023},
            {"pushint 1\n dup", 1, 1023},
            {"dup", 1, 1024},
            {"pop", 1, 1024},
            {"setlocal 1", 1, 1024},
            {"pushint 1\n swap", 2, 1024},
            {"convert_o", 1, 1024},
            {"coerce_a", 1, 1024},
            {"convert_s", 1, 1024},
            {"typeof", 1, 1024},
            {"esc_xattr", 1, 1024},
            {"pushint 1\n add_i", 2, 1024},
            {"pushint 1\n urshift", 2, 1024},
            {"pushint 1\n multiply", 2, 1024},
            {"not", 1, 1024},
            {"negate", 1, 1024},
            {"bitnot", 1, 1024},
            {"coerce_i", 1, 1024},
            {"pushscope", 1, 1024},
            {"popscope", 1, 1018},
            {"getlocal 0\n pushscope\n getlocal 0\n pushscope", 1, 1017},
        };
        for (const Edge& e : edges) {
            for (bool handler : {false, true}) {
                // A handler over the op leaves the op to the full step when it can throw.
                std::string code = std::string(header) +
                                   ".body m locals=2 max_stack=" + std::to_string(e.max_stack) +
                                   " max_scope=1\nstart:\n " + e.code + "\nend:\n returnvoid\n";
                if (handler) code += "catch:\n throw\n .try start end catch\n";
                auto r = verify_text(act, code + ".end\n");
                ASSERT_FALSE(r) << e.code << "\n" << listing(*r);
                auto facts = testing::facts(r.error());
                ASSERT_TRUE(facts) << r.error().debug_string();
                EXPECT_EQ(facts->id, e.error) << e.code << (handler ? ", under a handler" : "");
            }
        }
    });
}

// Instructions whose operands are u30s are read in place when each operand
// fits in four bytes: each body here, written so, gives the listing (or the
// error) of the same operands in five-byte encodings, which are decoded.
TEST_F(Avm2Test, OperandsReadInPlaceTranslateAsDecoded) {
    struct Pair {
        const char* name;
        const char* header;  // the .body line's values
        const char* quick;   // .raw bytes
        const char* decoded;
        bool handler = false;  // a handler over the code, which returns what it pushed
    };
    // The name pool: 1 x, 2 late (a runtime name), 3 y, 4 Object; the string
    // pool: 1 "s".
    const char* pools = R"(.ns pub package ""
.nsset pubs (pub)
.mn x qname pub "x"
.mn late multinamel pubs
.mn y qname pub "y"
.mn obj qname pub "Object"
.string s "s"
)";
    const Pair pairs[] = {
        {"getproperty and setproperty", "locals=1 max_stack=3 max_scope=1",
         "0xD0 0x30 0xD0 0xD0 0x66 0x01 0x61 0x03 0x47",
         "0xD0 0x30 0xD0 0xD0 0x66 0x81 0x80 0x80 0x80 0x00 0x61 0x83 0x80 0x80 0x80 0x00 0x47"},
        {"a runtime name", "locals=1 max_stack=4", "0xD0 0xD0 0xD0 0xD0 0x66 0x02 0x61 0x82 0x00 0x47",
         "0xD0 0xD0 0xD0 0xD0 0x66 0x82 0x80 0x80 0x80 0x00 0x61 0x82 0x80 0x80 0x80 0x00 0x47"},
        {"getlex and findpropstrict", "locals=1 max_stack=2 max_scope=1",
         "0xD0 0x30 0x60 0x01 0x5D 0x03 0x47",
         "0xD0 0x30 0x60 0x81 0x80 0x80 0x80 0x00 0x5D 0x83 0x80 0x80 0x80 0x00 0x47"},
        {"getlex of a runtime name", "locals=1 max_stack=1 max_scope=1", "0xD0 0x30 0x60 0x02 0x48",
         "0xD0 0x30 0x60 0x82 0x80 0x80 0x80 0x00 0x48"},
        {"calls with arguments", "locals=1 max_stack=3 max_scope=1",
         "0xD0 0x30 0xD0 0xD0 0x46 0x01 0x01 0xD0 0x4F 0x83 0x00 0x00 0x47",
         "0xD0 0x30 0xD0 0xD0 0x46 0x81 0x80 0x80 0x80 0x00 0x81 0x80 0x80 0x80 0x00 0xD0 0x4F 0x83 0x80 "
         "0x80 "
         "0x80 0x00 0x80 0x80 0x80 0x80 0x00 0x47"},
        {"pushstring and debugline", "max_stack=1", "0xF0 0x07 0x2C 0x01 0x48",
         "0xF0 0x87 0x80 0x80 0x80 0x00 0x2C 0x81 0x80 0x80 0x80 0x00 0x48"},
        {"a name past the pool", "locals=1 max_stack=1", "0xD0 0x66 0x81 0x01 0x48",
         "0xD0 0x66 0x81 0x81 0x80 0x80 0x00 0x48"},
        {"a string past the pool", "max_stack=1", "0x2C 0x05 0x48", "0x2C 0x85 0x80 0x80 0x80 0x00 0x48"},
        {"an operand past the end", "locals=1 max_stack=1", "0xD0 0x66 0x81", "0xD0 0x66"},
        {"a second operand past the end", "locals=1 max_stack=2", "0xD0 0x46 0x01", "0xD0 0x46 0x81 0x80"},
        {"under a handler", "locals=1 max_stack=2", "0xD0 0x66 0x01", "0xD0 0x66 0x81 0x80 0x80 0x80 0x00",
         true},
        {"pushstring under a handler", "max_stack=1", "0x2C 0x01", "0x2C 0x81 0x80 0x80 0x80 0x00", true},
        {"a string named in two bytes", "max_stack=1", "0x2C 0x81 0x00 0x48",
         "0x2C 0x81 0x80 0x80 0x80 0x00 0x48"},
        {"coerce, astype and istype of a class", "locals=1 max_stack=1",
         "0xD0 0x80 0x04 0x86 0x04 0xB2 0x04 0x48",
         "0xD0 0x80 0x84 0x80 0x80 0x80 0x00 0x86 0x84 0x80 0x80 0x80 0x00 0xB2 0x84 0x80 0x80 0x80 0x00 "
         "0x48"},
    };
    auto body = [&](const Pair& p, const char* bytes) {
        std::string text =
            std::string(pools) + ".method m\n.body m " + p.header + "\nstart:\n    .raw " + bytes;
        if (p.handler) text += "\nend:\n    returnvalue\ncatch:\n    throw\n    .try start end catch";
        return text + "\n.end\n";
    };
    run([&](Activation& act) {
        auto outcome_of = [&](const std::string& text) { return outcome(verify_text(act, text)); };
        for (bool optimize : {true, false}) {
            act.avm2().optimizer_enabled = optimize;
            for (const Pair& p : pairs) {
                std::string quick = outcome_of(body(p, p.quick));
                EXPECT_EQ(quick, outcome_of(body(p, p.decoded)))
                    << p.name << (optimize ? "" : ", optimizer off");
                EXPECT_FALSE(quick.empty()) << p.name;
            }
        }
        act.avm2().optimizer_enabled = true;
        // The readings themselves.
        EXPECT_NE(outcome_of(body(pairs[4], pairs[4].quick)).find("CallProperty"), std::string::npos);
        EXPECT_NE(outcome_of(body(pairs[3], pairs[3].quick)).find("1078"), std::string::npos);
        EXPECT_NE(outcome_of(body(pairs[8], pairs[8].quick)).find("1020"), std::string::npos);
        act.avm2().optimizer_enabled = false;
        const std::string classes = outcome_of(body(pairs[13], pairs[13].quick));
        for (const char* kind : {"Coerce Object", "AsType Object", "IsType Object"})
            EXPECT_NE(classes.find(kind), std::string::npos) << kind << "\n" << classes;
        act.avm2().optimizer_enabled = true;
    });
}

// Every branch of an offset, its offset read in place and decoded in full
// (the plain steps): forward and back under a handler, whose entry is
// usable where the branch can throw, with an offset cut short by the end of
// the code, and with a target past it.
TEST_F(Avm2Test, BranchesReadInPlaceTranslateAsDecoded) {
    struct Branch {
        uint8_t opcode;
        int pops;
        bool throws_forward;
    };
    const Branch branches[] = {
        {0x0C, 2, true},  {0x0D, 2, true},  {0x0E, 2, true}, {0x0F, 2, true},  {0x10, 0, false},
        {0x11, 1, false}, {0x12, 1, false}, {0x13, 2, true}, {0x14, 2, true},  {0x15, 2, true},
        {0x16, 2, true},  {0x17, 2, true},  {0x18, 2, true}, {0x19, 2, false}, {0x1A, 2, false},
    };
    auto hex = [](unsigned b) {
        const char* digits = "0123456789ABCDEF";
        return std::string("0x") + digits[(b >> 4) & 15] + digits[b & 15];
    };
    // The instruction with offset `d` (its three bytes, or the first `bytes` of them).
    auto branch = [&](const Branch& b, int32_t d, int bytes = 3) {
        std::string out = "    .raw " + hex(b.opcode);
        for (int k = 0; k < bytes; ++k) out += " " + hex(static_cast<uint32_t>(d) >> (8 * k));
        return out + "\n";
    };
    auto pushes = [](const Branch& b) {
        std::string out;
        for (int k = 0; k < b.pops; ++k) out += "    pushbyte " + std::to_string(k + 1) + "\n";
        return out;
    };
    const std::string header = ".method m\n.body m locals=1 max_stack=2\n";
    // (Not the code's last op, which an entry's range may not end at: past a
    // jump back, nothing before it is reached.)
    const std::string handler = "catch:\n    nop\n    returnvoid\n    .try start end catch\n.end\n";
    run([&](Activation& act) {
        for (const Branch& b : branches) {
            const std::string name = hex(b.opcode);
            struct Body {
                std::string what;
                std::string text;
                std::string expect;  // the start of the outcome with the optimizer on
            };
            // The pushes take two bytes each, a label one, the branch four.
            const int32_t back = -(1 + 2 * b.pops + 4);
            const Body bodies[] = {
                {"forward under a handler",
                 header + "start:\n" + pushes(b) + branch(b, 1) + "    nop\nend:\n    returnvoid\n" + handler,
                 ""},
                {"back under a handler",
                 header + "start:\n    label\n" + pushes(b) + branch(b, back) + "    returnvoid\nend:\n" +
                     "    returnvoid\n" + handler,
                 ""},
                {"an offset cut short", header + pushes(b) + branch(b, 1, 2) + ".end\n", "error"},
                {"a target past the code", header + pushes(b) + branch(b, 16) + "    returnvoid\n.end\n",
                 "error"},
            };
            for (const Body& body : bodies) {
                for (bool optimize : {true, false}) {
                    act.avm2().optimizer_enabled = optimize;
                    std::string direct = outcome(verify_text(act, body.text));
                    std::string plain =
                        outcome(verify_text(act, body.text, {}, nullptr, VerifyPath::Reference));
                    EXPECT_EQ(direct, plain)
                        << name << " " << body.what << (optimize ? "" : " (optimizer off)");
                    EXPECT_TRUE(direct.starts_with(body.expect)) << name << " " << body.what << "\n"
                                                                 << direct;
                }
                act.avm2().optimizer_enabled = true;
            }
            // What the walk read: the handler of the forward branch is usable
            // where the branch can throw (nothing else in its range can);
            // back, every branch can.
            auto forward = verify_text(act, bodies[0].text);
            ASSERT_TRUE(forward) << name << " " << outcome(forward);
            ASSERT_EQ(forward->exceptions.size(), 1u);
            EXPECT_EQ(forward->exceptions[0].end != 0, b.throws_forward) << name << "\n" << outcome(forward);
            auto back_body = verify_text(act, bodies[1].text);
            ASSERT_TRUE(back_body) << name << " " << outcome(back_body);
            ASSERT_EQ(back_body->exceptions.size(), 1u);
            EXPECT_NE(back_body->exceptions[0].end, 0u) << name << "\n" << outcome(back_body);
            EXPECT_NE(outcome(verify_text(act, bodies[2].text)).find("1020"), std::string::npos) << name;
            EXPECT_NE(outcome(verify_text(act, bodies[3].text)).find("1021"), std::string::npos) << name;
        }
    });
}

// getglobalscope, taken without decoding: the outer chain's first entry where
// the frame has one, else the local scope's first; as the plain steps give it.
TEST_F(Avm2Test, TheGlobalScopeIsTheOuterChainsFirstEntryWhereThereIsOne) {
    const std::string text =
        ".method m\n.body m locals=1 max_stack=1 max_scope=1\n    getlocal_0\n    pushscope\n"
        "    getglobalscope\n    returnvalue\n.end\n";
    run([&](Activation& act) {
        for (bool optimize : {true, false}) {
            act.avm2().optimizer_enabled = optimize;
            for (uint32_t depth : {0u, 1u}) {
                std::string direct = outcome(verify_text(act, text, {depth, false}));
                EXPECT_EQ(direct,
                          outcome(verify_text(act, text, {depth, false}, nullptr, VerifyPath::Reference)))
                    << depth;
                // (The optimizer reads the local scope's receiver from its
                // register, here as the value returned.)
                const char* expected = depth > 0  ? "GetOuterScope 0"
                                       : optimize ? "ReturnLocal 0"
                                                  : "GetScopeObject 0";
                EXPECT_NE(direct.find(expected), std::string::npos) << depth << "\n" << direct;
            }
        }
        act.avm2().optimizer_enabled = true;
    });
}

TEST_F(Avm2Test, HandlersAreUsableWhenTheirRangeCanThrow) {
    constexpr int N = 200;
    constexpr int E = 300;
    uint32_t seed = 12345;
    auto next = [&](uint32_t bound) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % bound;
    };
    std::vector<bool> throws(N);
    std::string text = ".method m\n.body m locals=2 max_stack=1\n";
    for (int i = 0; i < N; ++i) {
        throws[i] = next(7) == 0;
        text += "L" + std::to_string(i) + ":\n" + (throws[i] ? "    inclocal 1\n" : "    kill 1\n");
    }
    text += "L" + std::to_string(N) + ":\n    returnvoid\nhandler:\n    throw\n";
    std::vector<std::pair<int, int>> ranges;
    for (int e = 0; e < E; ++e) {
        int from = static_cast<int>(next(N + 1)), to = static_cast<int>(next(N + 1));
        ranges.emplace_back(from, to);
        text += "    .try L" + std::to_string(from) + " L" + std::to_string(to) + " handler\n";
    }
    text += ".end\n";
    run([&](Activation& act) {
        auto r = verify_text(act, text);
        ASSERT_TRUE(r) << r.error().to_string(act);
        ASSERT_EQ(r->ops.size(), size_t{N + 2});
        ASSERT_EQ(r->exceptions.size(), size_t{E});
        size_t usable = 0;
        for (int e = 0; e < E; ++e) {
            auto [from, to] = ranges[e];
            bool can_throw = false;
            for (int k = from; k < to; ++k) can_throw = can_throw || throws[k];
            const auto& x = r->exceptions[e];
            if (!can_throw) {
                EXPECT_EQ(x.first + x.end + x.target, 0u) << "entry " << e;
                continue;
            }
            ++usable;
            EXPECT_EQ(x.first, size_t(from)) << "entry " << e;
            EXPECT_EQ(x.end, size_t(to)) << "entry " << e;
            EXPECT_EQ(x.target, size_t{N + 1}) << "entry " << e;
        }
        EXPECT_GT(usable, 50u);
        EXPECT_LT(usable, size_t{E});
    });
}

// Whether a handler is usable does not depend on where its range is
// declared among the others: a range that holds the only op that can throw
// is usable when it is declared before one that ends earlier, or after one
// that starts later, and a point inside no range takes none.
TEST_F(Avm2Test, HandlersAreUsableWhereverTheirRangesAreDeclared) {
    struct Case {
        const char* name;
        std::vector<bool> throws;                 // per op before the returnvoid
        std::vector<std::pair<int, int>> ranges;  // op labels, in declaration order
    };
    const std::vector<Case> cases = {
        {"declared before a range that ends earlier", {false, false, true, false}, {{2, 3}, {0, 1}}},
        {"declared after a range that starts later", {true, false, false, false}, {{2, 3}, {0, 1}}},
        {"between ranges declared around it", {false, false, true, false}, {{3, 4}, {1, 3}, {0, 1}}},
        {"a throw between two ranges", {false, true, false, false}, {{2, 4}, {0, 1}}},
        {"after every range ends", {false, false, false, true}, {{1, 2}, {0, 1}}},
    };
    for (const Case& c : cases) {
        const int n = static_cast<int>(c.throws.size());
        std::string text = ".method m\n.body m locals=2 max_stack=1\n";
        for (int i = 0; i < n; ++i)
            text += "L" + std::to_string(i) + ":\n" + (c.throws[i] ? "    inclocal 1\n" : "    kill 1\n");
        text += "L" + std::to_string(n) + ":\n    returnvoid\nhandler:\n    throw\n";
        for (auto [from, to] : c.ranges)
            text += "    .try L" + std::to_string(from) + " L" + std::to_string(to) + " handler\n";
        text += ".end\n";
        run([&](Activation& act) {
            auto r = verify_text(act, text);
            ASSERT_TRUE(r) << c.name << ": " << r.error().to_string(act);
            ASSERT_EQ(r->exceptions.size(), c.ranges.size()) << c.name;
            for (size_t e = 0; e < c.ranges.size(); ++e) {
                auto [from, to] = c.ranges[e];
                bool can_throw = false;
                for (int k = from; k < to; ++k) can_throw = can_throw || c.throws[k];
                const auto& x = r->exceptions[e];
                if (!can_throw) {
                    EXPECT_EQ(x.first + x.end + x.target, 0u) << c.name << ", entry " << e;
                    continue;
                }
                EXPECT_EQ(x.first, size_t(from)) << c.name << ", entry " << e;
                EXPECT_EQ(x.end, size_t(to)) << c.name << ", entry " << e;
                EXPECT_EQ(x.target, size_t(n + 1)) << c.name << ", entry " << e;
            }
        });
    }
}

// ---------------------------------------------------------------------------
// Haxe-compiled methods

std::vector<uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

sa::AbcFile haxe_abc(const std::string& name) {
    auto file = read_bytes(fixture("haxe/" + name + ".swf"));
    auto tags = abcasm::abc_tags_of_swf(file);
    if (!tags || tags->size() != 1) ADD_FAILURE() << name << ": no single ABC tag";
    auto abc = swf::avm2::read::Reader((*tags)[0]).read();
    if (!abc) ADD_FAILURE() << name << ": the ABC does not read";
    return abc ? std::move(*abc) : sa::AbcFile{};
}

// The frame a method of the file is called in: script initializers with no
// outer scope, every other method under its script's global object.
FrameShape frame_of(const sa::AbcFile& abc, uint32_t method) {
    for (const auto& s : abc.scripts)
        if (s.init_method.value == method) return FrameShape{0, true};
    for (const auto& c : abc.classes)
        if (c.init_method.value == method) return FrameShape{1, true};
    return FrameShape{1, false};
}

// Loads a Haxe movie's classes (their load errors are failures unless
// `keep_going`) and gives `each` every method with a body, in `order` when
// given (method indices) else in index order, prepared as the call path
// prepares it.
void for_each_body(Activation& act, const sa::AbcFile& abc, const std::vector<uint32_t>& order,
                   const std::function<void(uint32_t, Result<Method>)>& each, bool keep_going = false) {
    load_libraries(act);
    act.avm2().root_api_version = ApiVersion::SWF_13;
    auto unit = TranslationUnit::from_abc(act.gc(), std::make_shared<sa::AbcFile>(abc), act.domain(),
                                          std::string("frame1"), {});
    auto classes = testing::load_in_dependency_order(act, unit, keep_going);
    if (!classes) {
        ADD_FAILURE() << classes.error().to_string(act);
        return;
    }
    // The association that making the class objects gives every method of a
    // class, and its initializers; super operations need it.
    for (const auto& c : *classes) {
        if (!c) continue;
        for (auto side : {c, c->c_class()}) {
            if (!side) continue;
            auto bound = Class::bind_methods(side, act);
            if (!bound && !keep_going) ADD_FAILURE() << bound.error().to_string(act);
            Method init = side->initializer;
            if (init && !init->bound) {
                act.gc().write_barrier(init.data());
                init->bound = true;
                init->bound_class = side;
            }
        }
    }
    std::vector<uint32_t> indices = order;
    if (indices.empty())
        for (uint32_t i = 0; i < abc.methods.size(); ++i) indices.push_back(i);
    for (uint32_t i : indices) {
        if (!abc.methods[i].body) continue;
        each(i, prepare(act, *unit, i));
    }
}

// Verifies every method body of a Haxe movie, in `order` when given (method
// indices) else in index order; gives the listing of each.
std::map<uint32_t, std::string> verify_all(Activation& act, const sa::AbcFile& abc,
                                           const std::vector<uint32_t>& order = {}) {
    std::map<uint32_t, std::string> out;
    for_each_body(act, abc, order, [&](uint32_t i, Result<Method> m) {
        if (!m) {
            ADD_FAILURE() << "method " << i << ": " << m.error().to_string(act);
            return;
        }
        auto r = verify_method(act, *m, frame_of(abc, i));
        if (!r) {
            ADD_FAILURE() << "method " << i << ": " << r.error().to_string(act);
            return;
        }
        out[i] = listing(*r);
    });
    return out;
}

class HaxeBodies : public Avm2Test, public ::testing::WithParamInterface<const char*> {};

TEST_P(HaxeBodies, EveryMethodBodyVerifies) {
    sa::AbcFile abc = haxe_abc(GetParam());
    size_t bodies = abc.method_bodies.size();
    ASSERT_GT(bodies, 20u);
    for (bool optimize : {true, false})
        run([&](Activation& act) {
            act.avm2().optimizer_enabled = optimize;
            EXPECT_EQ(verify_all(act, abc).size(), bodies) << (optimize ? "" : "optimizer off");
        });
}

INSTANTIATE_TEST_SUITE_P(Fixtures, HaxeBodies,
                         ::testing::Values("hierarchy-9", "hierarchy-43", "vectors-10", "vectors-30"));

// The verifier keeps its working room from one method to the next (and only
// grows it), so a method's listing must not depend on what was verified
// before it: every body in index order, again in reverse (small methods right
// after large ones, over room the large ones left filled) and again from the
// largest body down and back up, with the optimizer on and off.
TEST_F(Avm2Test, ListingsDoNotDependOnWhatWasVerifiedBefore) {
    for (const char* name : {"hierarchy-43", "vectors-30"}) {
        sa::AbcFile abc = haxe_abc(name);
        std::vector<uint32_t> forward;
        for (uint32_t i = 0; i < abc.methods.size(); ++i)
            if (abc.methods[i].body) forward.push_back(i);
        ASSERT_GT(forward.size(), 20u) << name;
        auto code_size = [&](uint32_t m) {
            return abc.method_bodies[abc.methods[m].body->value].code.size();
        };
        std::vector<uint32_t> by_size = forward;
        std::stable_sort(by_size.begin(), by_size.end(),
                         [&](uint32_t a, uint32_t b) { return code_size(a) > code_size(b); });
        // A body long enough that its walk outgrows the room first made.
        ASSERT_GT(code_size(by_size.front()), 200u) << name;
        std::vector<uint32_t> down_and_up;
        for (size_t k = 0; k < by_size.size(); ++k)
            down_and_up.push_back(by_size[k % 2 == 0 ? k / 2 : by_size.size() - 1 - k / 2]);
        std::vector<uint32_t> reverse(forward.rbegin(), forward.rend());
        for (bool optimize : {true, false}) {
            std::map<uint32_t, std::string> first;
            for (const auto* order : {&forward, &reverse, &down_and_up})
                run([&](Activation& act) {
                    act.avm2().optimizer_enabled = optimize;
                    auto listings = verify_all(act, abc, *order);
                    EXPECT_EQ(listings.size(), forward.size()) << name;
                    if (first.empty()) {
                        first = listings;
                        return;
                    }
                    for (const auto& [method, ops] : first)
                        EXPECT_EQ(listings[method], ops)
                            << name << " method " << method << (optimize ? "" : " (optimizer off)");
                });
        }
    }
}

// A verification that fails in the typed pass after noting a rewrite
// leaves no note behind: the body verified next, whose op at the same place
// is rewritten, gets the listing it gets when verified alone.
TEST_F(Avm2Test, AFailedVerificationLeavesNoNoteBehind) {
    const std::string good =
        ".method m\n.body m max_stack=1 locals=1\n    pushbyte 1\n    coerce_i\n    returnvalue\n.end\n";
    struct Failing {
        const char* what;
        const char* ops;  // a coerce_i at op 1 that the pass drops, then the fault
        uint32_t error;
    };
    const Failing cases[] = {
        {"one block", "    pushbyte 1\n    coerce_i\n    pop\n    pop\n    returnvoid\n", 1024},
        {"a join of two stack depths",
         "    pushbyte 1\n    coerce_i\n    iftrue join\n    pushnull\njoin:\n    returnvoid\n", 1030},
    };
    for (bool optimize : {true, false})
        for (VerifyPath path : {VerifyPath::Direct, VerifyPath::Reference})
            run([&](Activation& act) {
                act.avm2().optimizer_enabled = optimize;
                const std::string mode = std::string(optimize ? "" : " (optimizer off)") +
                                         (path == VerifyPath::Direct ? "" : " (plain steps)");
                const std::string alone = outcome(verify_text(act, good, {}, nullptr, path));
                ASSERT_FALSE(alone.starts_with("error")) << alone;
                // (Else the listing would show no note's loss.)
                EXPECT_EQ(alone.find("CoerceI") == std::string::npos, optimize) << alone << mode;
                for (const Failing& c : cases) {
                    const std::string failed = outcome(verify_text(
                        act, std::string(".method m\n.body m max_stack=2 locals=1\n") + c.ops + ".end\n", {},
                        nullptr, path));
                    EXPECT_TRUE(failed.starts_with("error VerifyError " + std::to_string(c.error)))
                        << c.what << mode << ": " << failed;
                    EXPECT_EQ(outcome(verify_text(act, good, {}, nullptr, path)), alone)
                        << "after " << c.what << mode;
                }
            });
}

// A block first reached by falling through from the block before it (here
// a loop's head, which its backward branch reaches later) takes the walk's
// state as it stands, and with it the method's stack limit, into a room an
// earlier method used for a block at the same place: that room's limit must
// not show through. Each body is verified right after one whose block there
// took a state with another limit (as a branch's target); the loop pushes
// up to its own method's limit, or one past it.
TEST_F(Avm2Test, ABlockEnteredByFallingThroughHasItsMethodsStackLimit) {
    // Block 1 the target of a forward branch.
    auto branch_target = [](int max_stack) {
        return ".method m\n.body m max_stack=" + std::to_string(max_stack) +
               " locals=2\n    getlocal_1\n    iftrue a\n    returnvoid\na:\n    returnvoid\n.end\n";
    };
    // Block 1 the loop, three values deep.
    auto loop = [](int max_stack) {
        return ".method m\n.body m max_stack=" + std::to_string(max_stack) + " locals=2" + R"(
    pushbyte 0
    setlocal_1
loop:
    label
    pushbyte 1
    pushbyte 2
    pushbyte 3
    add
    add
    pop
    getlocal_1
    iftrue loop
    returnvoid
.end
)";
    };
    struct Pair {
        int before_limit;  // of the body verified first
        int limit;         // of the loop's body
        uint32_t error;    // 0: verifies
    };
    for (const Pair& c : {Pair{1, 3, 0}, Pair{3, 2, 1023}, Pair{3, 3, 0}})
        for (bool optimize : {true, false})
            for (VerifyPath path : {VerifyPath::Direct, VerifyPath::Reference})
                run([&](Activation& act) {
                    act.avm2().optimizer_enabled = optimize;
                    const std::string where = "after a limit of " + std::to_string(c.before_limit) +
                                              ", a limit of " + std::to_string(c.limit) +
                                              (optimize ? "" : " (optimizer off)") +
                                              (path == VerifyPath::Direct ? "" : " (plain steps)");
                    ASSERT_TRUE(verify_text(act, branch_target(c.before_limit), {}, nullptr, path)) << where;
                    std::string got = outcome(verify_text(act, loop(c.limit), {}, nullptr, path));
                    if (c.error == 0)
                        EXPECT_FALSE(got.starts_with("error")) << where << ": " << got;
                    else
                        EXPECT_TRUE(got.starts_with("error VerifyError " + std::to_string(c.error)))
                            << where << ": " << got;
                });
}

// The short cuts from the walk to the ops against the plain steps they stand
// for: every method body of the Haxe movies (those of the benchmark among
// them) verifies to the same listing or fails with the same error both ways,
// with the optimizer on and off. Bodies that fail against the stand-in
// library are compared too.
TEST_F(Avm2Test, TheShortCutsGiveWhatThePlainStepsGive) {
    std::vector<std::pair<std::string, sa::AbcFile>> movies;
    for (const char* name : {"hierarchy-9", "hierarchy-43", "vectors-10", "vectors-30"})
        movies.emplace_back(name, haxe_abc(name));
    for (const char* name : {"big", "classes", "closures", "exceptions", "strmath", "switches"}) {
        auto file = read_bytes(std::string(VINDLE_SOURCE_DIR) + "/swf/tests/fixtures/haxe/" + name + ".swf");
        auto tags = abcasm::abc_tags_of_swf(file);
        ASSERT_TRUE(tags && !tags->empty()) << name;
        auto abc = swf::avm2::read::Reader((*tags)[0]).read();
        ASSERT_TRUE(abc) << name;
        movies.emplace_back(name, std::move(*abc));
    }
    for (const auto& [name, abc] : movies) {
        for (bool optimize : {true, false}) {
            size_t compared = 0, failed = 0;
            run([&](Activation& act) {
                act.avm2().optimizer_enabled = optimize;
                for_each_body(
                    act, abc, {},
                    [&](uint32_t i, Result<Method> m) {
                        if (!m) return;
                        FrameShape frame = frame_of(abc, i);
                        std::string direct = outcome(verify_method(act, *m, frame));
                        std::string plain = outcome(verify_method(act, *m, frame, VerifyPath::Reference));
                        EXPECT_EQ(direct, plain)
                            << name << " method " << i << (optimize ? "" : " (optimizer off)");
                        ++compared;
                        failed += direct.starts_with("error");
                    },
                    true);
            });
            EXPECT_GT(compared, 20u) << name;
            EXPECT_LT(failed, compared / 4 + 1) << name;
        }
    }
}

// Bodies whose walk leaves its paths out of code order or lets one
// instruction overlap another, verified both ways: the outcome each gives
// and that both give it.
TEST_F(Avm2Test, HostileBodiesVerifyAlikeBothWays) {
    std::string nops;
    for (int i = 0; i < 71; ++i) nops += "    nop\n";
    struct Hostile {
        const char* what;
        std::string body;
        uint32_t error;  // 0: verifies
    };
    const Hostile cases[] = {
        // The jump's target (offset 10) is decoded first, as a path of its
        // own (nop, pop, returnvoid); the pushshort at 9, decoded after it,
        // takes offset 10 in as its operand, so the jump lands inside it.
        {"a branch into an instruction decoded after its target", R"(
.body m max_stack=2
    pushtrue
    iftrue covering
    jump @1
covering:
    pushshort 2
    pop
    returnvoid
)",
         1021},
        // The iftrue is checked before the jump at 5 is decoded, so its
        // target (offset 6, the jump's first operand byte, 0x47) is decoded
        // as a returnvoid of its own after the jump: both stay.
        {"a branch into an instruction decoded before its target", R"(
.body m max_stack=2
    pushtrue
    iftrue @1
    jump @71
)" + nops + R"(    returnvoid
)",
         0},
        // The same inside a pushshort (operand 0x47) that its path goes on
        // after: the two paths' ops interleave in code order, and the
        // pushshort falls into the returnvoid with a value the branch to it
        // does not bring.
        {"a branch into an instruction whose path goes on after it", R"(
.body m max_stack=2
    pushtrue
    iftrue @1
    pushshort 71
    pop
    returnvoid
)",
         1030},
        {"a join with two stack depths, the else path walked last", R"(
.body m max_stack=2
    pushtrue
    iffalse other
    pushnull
    pushnull
    jump join
other:
    pushnull
join:
    pop
    returnvoid
)",
         1030},
        // The loop's body is entered only by the backward branch, so it is
        // walked after the condition below it; register 1 holds an int on
        // entry and a String after the body.
        {"a loop whose entry types widen", R"(
.body m max_stack=2 locals=2
    pushbyte 1
    setlocal_1
    jump cond
body:
    label
    pushstring "a"
    setlocal_1
cond:
    getlocal_1
    iftrue body
    getlocal_1
    pop
    returnvoid
)",
         0},
        // Two getlocals in a row, the second a branch target: not joined.
        {"a branch to the second of two getlocals", R"(
.body m max_stack=3 locals=3
    getlocal_0
    getlocal_1
    iftrue second
    pop
    getlocal_1
second:
    getlocal_2
    swap
    pop
    pop
    returnvoid
)",
         0},
        // Two getlocals joined where a handler's range starts at the second:
        // the range starts at the joined op.
        {"a handler range from the second of two getlocals", R"(
.body m max_stack=3 locals=3
    getlocal_1
start:
    getlocal_2
    add
    pop
    returnvoid
end:
    pop
    returnvoid
    .try start end end
)",
         0},
        // The walk takes the jump at 0 alone, then the code at its target,
        // then the code between them (a backward target, so a label) last:
        // three runs that are not in code order, the first of them a branch.
        {"a jump first, the code it skips walked last", R"(
.body m max_stack=2 locals=2
    jump below
skipped:
    label
    returnvoid
below:
    pushtrue
    iffalse skipped
    pushbyte 1
    setlocal_1
    returnvoid
)",
         0},
        // The first path decodes every op: the branch's target is code the
        // path reaches itself, so the target's own path decodes nothing.
        {"a forward branch to code its path goes on into", R"(
.body m max_stack=2 locals=2
    pushtrue
    iffalse after
    pushbyte 1
    setlocal_1
after:
    getlocal_1
    pop
    returnvoid
)",
         0},
        // The same for a backward branch to a label the path decoded.
        {"a loop whose branch back lands on code its path decoded", R"(
.body m max_stack=2 locals=2
    pushbyte 0
    setlocal_1
top:
    label
    inclocal_i 1
    getlocal_1
    pushbyte 3
    iflt top
    returnvoid
)",
         0},
        {"a handler range over a join", R"(
.body m max_stack=2 locals=2
start:
    pushtrue
    iffalse other
    pushbyte 1
    jump join
other:
    pushbyte 2
join:
    pushbyte 3
    add
    setlocal_1
    getlocal_1
    pop
    returnvoid
end:
    pop
    returnvoid
    .try start end end
)",
         0},
        // Two blocks that each fail, queued together: the one queued last is
        // walked first, so its error is the one given, whichever comes first
        // in the code. The branch queues its target, then the jump after it
        // queues its own.
        {"a backward branch's target and a jump's target after it both failing", R"(
.body m max_stack=2
    jump below
above:
    label
    popscope
    returnvoid
below:
    pushtrue
    iftrue above
    jump after
after:
    pop
    returnvoid
)",
         1024},
        {"the same, the jump's target failing first", R"(
.body m max_stack=2
    jump below
above:
    label
    pop
    returnvoid
below:
    pushtrue
    iftrue above
    jump after
after:
    popscope
    returnvoid
)",
         1018},
    };
    for (bool optimize : {true, false}) {
        for (const auto& c : cases) {
            run([&](Activation& act) {
                act.avm2().optimizer_enabled = optimize;
                std::string text = ".method m" + c.body + ".end\n";
                std::string direct = outcome(verify_text(act, text));
                std::string plain = outcome(verify_text(act, text, {}, nullptr, VerifyPath::Reference));
                EXPECT_EQ(direct, plain) << c.what;
                if (c.error)
                    EXPECT_TRUE(direct.starts_with("error VerifyError " + std::to_string(c.error)))
                        << c.what << ": " << direct;
                else
                    EXPECT_FALSE(direct.starts_with("error")) << c.what << ": " << direct;
            });
        }
    }
}

// The ops the walk takes to their own steps outside the plain steps (the
// property look-ups, calls and stores, and the branches), each the only op
// in a handler's range that can throw: the handler is entered from it, so
// that its code is checked (here it pops more than the caught value), both
// ways, with the optimizer on and off.
TEST_F(Avm2Test, HandlersAreEnteredFromEveryOpThatTakesItsOwnStep) {
    const std::pair<const char*, const char*> ranges[] = {
        {"getproperty", "getlocal_0\n getproperty f\n pop"},
        {"setproperty", "getlocal_0\n pushnull\n setproperty f"},
        {"initproperty", "getlocal_0\n pushnull\n initproperty f"},
        {"callproperty", "getlocal_0\n pushnull\n callproperty f 1\n pop"},
        {"callproplex", "getlocal_0\n callproplex f 0\n pop"},
        {"callpropvoid", "getlocal_0\n callpropvoid f 0"},
        {"constructprop", "getlocal_0\n constructprop f 0\n pop"},
        {"findpropstrict", "findpropstrict f\n pop"},
        {"findproperty", "findproperty f\n pop"},
        {"a backward iftrue", "back:\n label\n pushfalse\n iftrue back"},
        {"a backward iffalse", "back:\n label\n pushtrue\n iffalse back"},
        {"a backward jump", "back:\n label\n jump back"},
    };
    const char* header = ".ns pub package \"\"\n.mn f qname pub \"f\"\n.method m\n";
    run([&](Activation& act) {
        load_libraries(act);
        for (bool optimize : {true, false}) {
            act.avm2().optimizer_enabled = optimize;
            for (const auto& [what, range] : ranges) {
                const std::string text = std::string(header) +
                                         ".body m locals=2 max_stack=4 max_scope=1\n getlocal_0\n pushscope\n"
                                         "start:\n " +
                                         range +
                                         "\nend:\n returnvoid\ncatch:\n pop\n pop\n returnvoid\n"
                                         " .try start end catch\n.end\n";
                std::string direct = outcome(verify_text(act, text));
                std::string plain = outcome(verify_text(act, text, {}, nullptr, VerifyPath::Reference));
                EXPECT_EQ(direct, plain) << what << (optimize ? "" : " (optimizer off)");
                EXPECT_TRUE(direct.starts_with("error VerifyError 1024")) << what << ": " << direct;
            }
        }
        act.avm2().optimizer_enabled = true;
    });
}

// Calls on a value of no known class (null here) through names read at run
// time: the name's parts come off the stack between the arguments and the
// object, whether the call is walked in line or on the plain steps (the
// pops after it show what it left).
TEST_F(Avm2Test, CallsOnValuesOfNoClassTakeTheirLateNamesOffTheStack) {
    struct Call {
        const char* what;
        const char* code;
        uint32_t error;
    };
    const Call cases[] = {
        {"a late name", "pushnull\n pushnull\n callproperty late 0\n pop\n pop\n returnvoid", 1024},
        {"a late name and an argument",
         "pushnull\n pushnull\n pushnull\n callproperty late 1\n pop\n pop\n returnvoid", 1024},
        {"a late name, no result", "pushnull\n pushnull\n callpropvoid late 0\n pop\n returnvoid", 1024},
        {"a late name and namespace",
         "pushnull\n pushnull\n pushnull\n callproplex rtl 0\n pop\n pop\n returnvoid", 1024},
        {"a late name, one value left", "pushnull\n pushnull\n callproperty late 0\n returnvalue", 0},
    };
    const char* header =
        ".ns pub package \"\"\n.nsset pubs (pub)\n.mn late multinamel pubs\n.mn rtl rtqnamel\n"
        ".method m\n.body m max_stack=4\n ";
    for (bool optimize : {true, false}) {
        for (const Call& c : cases) {
            run([&](Activation& act) {
                act.avm2().optimizer_enabled = optimize;
                const std::string text = std::string(header) + c.code + "\n.end\n";
                std::string direct = outcome(verify_text(act, text));
                std::string plain = outcome(verify_text(act, text, {}, nullptr, VerifyPath::Reference));
                EXPECT_EQ(direct, plain) << c.what << (optimize ? "" : " (optimizer off)");
                if (c.error)
                    EXPECT_TRUE(direct.starts_with("error VerifyError " + std::to_string(c.error)))
                        << c.what << ": " << direct;
                else
                    EXPECT_FALSE(direct.starts_with("error")) << c.what << ": " << direct;
            });
        }
    }
}

// The bodies of empty methods, which take no walk where no check can fail
// on them, and the bodies next to them that take the full steps: each
// verified both ways with the optimizer on and off, with the outcome each
// gives (an error, or how many ops stay).
TEST_F(Avm2Test, EmptyBodiesVerifyAlikeBothWays) {
    constexpr size_t ANY = ~size_t{0};
    struct Empty {
        const char* what;
        std::string text;
        uint32_t error;  // 0: verifies
        size_t ops_on = ANY;
        size_t ops_off = ANY;
    };
    const std::string scope_push = "    getlocal_0\n    pushscope\n    returnvoid\n";
    const Empty cases[] = {
        {"a lone returnvoid",
         ".method m\n.body m max_stack=0 locals=1 init_scope=0 max_scope=0\n    returnvoid\n", 0, 1, 1},
        {"a lone returnvoid that needs an activation",
         ".method m flags=0x02\n.body m max_stack=0 locals=1 init_scope=0 max_scope=0\n    returnvoid\n", 0,
         1, 1},
        {"a lone returnvoid with fewer registers than parameters",
         ".method m params=(#0)\n.body m max_stack=0 locals=1 init_scope=0 max_scope=0\n    returnvoid\n",
         1107},
        // A returnvoid cannot throw: the entry stays, never matching.
        {"a lone returnvoid under a handler",
         ".method m\n.body m max_stack=1 locals=1 init_scope=0 max_scope=0\nstart:\n    returnvoid\nend:\n"
         "    .try start end end\n",
         0, 1, 1},
        {"the receiver's scope push",
         ".method m\n.body m max_stack=1 locals=1 init_scope=0 max_scope=1\n" + scope_push, 0, 1, 3},
        {"the receiver's scope push above a given scope",
         ".method m\n.body m max_stack=1 locals=1 init_scope=1 max_scope=2\n" + scope_push, 0, 1, 3},
        {"the receiver's scope push with no room on the stack",
         ".method m\n.body m max_stack=0 locals=1 init_scope=0 max_scope=1\n" + scope_push, 1023},
        {"the receiver's scope push with no room in the scope",
         ".method m\n.body m max_stack=1 locals=1 init_scope=0 max_scope=0\n" + scope_push, 1017},
        {"the receiver's scope push with the scope given above its maximum",
         ".method m\n.body m max_stack=1 locals=1 init_scope=2 max_scope=1\n" + scope_push, 1017},
        {"the receiver's scope push under a handler",
         ".method m\n.body m max_stack=1 locals=1 init_scope=0 max_scope=1\nstart:\n    getlocal_0\n    "
         "pushscope\nend:\n    returnvoid\n    .try start end end\n",
         1054},
        {"the scope push of a parameter",
         ".method m params=(#0)\n.body m max_stack=1 locals=2 init_scope=0 max_scope=1\n    getlocal_1\n"
         "    pushscope\n    returnvoid\n",
         0, 2, 3},
        {"the receiver's scope push and a second returnvoid",
         ".method m\n.body m max_stack=1 locals=1 init_scope=0 max_scope=1\n" + scope_push +
             "    returnvoid\n",
         0, 1, 3},
    };
    for (bool optimize : {true, false}) {
        for (const auto& c : cases) {
            run([&](Activation& act) {
                act.avm2().optimizer_enabled = optimize;
                const std::string text = c.text + ".end\n";
                auto r = verify_text(act, text);
                std::string direct = outcome(r);
                std::string plain = outcome(verify_text(act, text, {}, nullptr, VerifyPath::Reference));
                EXPECT_EQ(direct, plain) << c.what << (optimize ? "" : " (optimizer off)");
                if (c.error) {
                    EXPECT_TRUE(direct.starts_with("error VerifyError " + std::to_string(c.error)))
                        << c.what << ": " << direct;
                    return;
                }
                ASSERT_TRUE(r) << c.what << ": " << direct;
                size_t expected = optimize ? c.ops_on : c.ops_off;
                if (expected != ANY) EXPECT_EQ(r->ops.size(), expected) << c.what << ": " << direct;
                EXPECT_EQ(r->ops.back().kind(), OpKind::ReturnVoid) << c.what << ": " << direct;
            });
        }
    }
}

// Base's constructor, Rect's constructor and area, and Main.main of
// hierarchy/Main.hx, as the Haxe compiler wrote them (see
// `vindle-abcasm --disassemble`), translated with the optimizer off.
constexpr std::pair<uint32_t, const char*> HAXE_OPS_UNOPTIMIZED[] = {
    {8, R"(
   0  GetLocal 0
   1  PushScope
   2  FindProperty id
   3  PushInt 1
   4  InitProperty id
   5  FindProperty hidden
   6  PushString "h"
   7  InitProperty hidden
   8  FindPropStrict Base
   9  GetProperty Base
  10  Dup
  11  GetProperty count
  12  IncrementI
  13  InitProperty count
  14  ReturnVoid void
)"},
    {16, R"(
   0  GetLocal 0
   1  PushScope
   2  GetLocal 0
   3  ConstructSuper 0
   4  FindProperty w
   5  GetLocal 1
   6  InitProperty w
   7  FindProperty h
   8  GetLocal 2
   9  InitProperty h
  10  ReturnVoid void
)"},
    {19, R"(
   0  GetLocal 0
   1  PushScope
   2  FindProperty w
   3  GetProperty w
   4  FindProperty h
   5  GetProperty h
   6  Multiply
   7  ReturnValue Number
)"},
    {28, R"(
   0  FindPropStrict Square
   1  PushInt 2
   2  ConstructProp 1 Square
   3  Coerce Square
   4  SetLocal 1
   5  FindPropStrict haxe::Log
   6  GetProperty haxe::Log
   7  GetLocal 1
   8  CallProperty 0 area
   9  CoerceD
  10  GetLocal 1
  11  CallProperty 0 describe
  12  Coerce String
  13  Add
  14  Coerce String
  15  GetLocal 1
  16  CallProperty 0 name
  17  Coerce String
  18  Add
  19  Coerce String
  20  PushString "fileName"
  21  PushString "Main.hx"
  22  PushString "lineNumber"
  23  PushInt 28
  24  PushString "className"
  25  PushString "Main"
  26  PushString "methodName"
  27  PushString "main"
  28  NewObject 4
  29  CallPropVoid 2 trace
  30  ReturnVoid void
)"},
};

// The same methods optimized: names found in the receiver's class become
// slot reads and method calls through register 0, the scope push that then
// has no reader goes, and coercions the types prove go.
constexpr std::pair<uint32_t, const char*> HAXE_OPS[] = {
    {8, R"(
   0  PushScopeLocal 0
   1  GetLocal 0
   2  PushInt 1
   3  SetSlotNoCoerce 0
   4  GetLocal 0
   5  PushString "h"
   6  SetSlotNoCoerce 1
   7  FindPropStrict Base
   8  GetProperty Base
   9  Dup
  10  GetProperty count
  11  IncrementI
  12  InitProperty count
  13  ReturnVoid void
)"},
    {16, R"(
   0  GetLocal 0
   1  ConstructSuper 0
   2  GetTwoLocals 0 1
   3  SetSlotNoCoerce 2
   4  GetTwoLocals 0 2
   5  SetSlotNoCoerce 3
   6  ReturnVoid void
)"},
    {19, R"(
   0  GetLocalSlot 0 2
   1  GetLocalSlot 0 3
   2  Multiply
   3  ReturnValue
)"},
    {28, R"(
   0  FindPropStrict Square
   1  PushInt 2
   2  ConstructProp 1 Square
   3  Coerce Square
   4  SetLocal 1
   5  FindPropStrict haxe::Log
   6  GetProperty haxe::Log
   7  GetLocal 1
   8  CallMethod 0 disp 4 push
   9  GetLocal 1
  10  CallMethod 0 disp 3 push
  11  Add
  12  Coerce String
  13  GetLocal 1
  14  CallMethod 0 disp 5 push
  15  Add
  16  Coerce String
  17  PushString "fileName"
  18  PushString "Main.hx"
  19  PushString "lineNumber"
  20  PushInt 28
  21  PushString "className"
  22  PushString "Main"
  23  PushString "methodName"
  24  PushString "main"
  25  NewObject 4
  26  CallPropVoid 2 trace
  27  ReturnVoid void
)"},
};

TEST_F(Avm2Test, HaxeMethodsTranslateToTheseOps) {
    sa::AbcFile abc = haxe_abc("hierarchy-9");
    run([&](Activation& act) {
        auto listings = verify_all(act, abc);
        for (const auto& [method, ops] : HAXE_OPS)
            EXPECT_EQ(normalized(listings[method]), normalized(ops)) << "method " << method << "\n"
                                                                     << listings[method];
    });
}

TEST_F(Avm2Test, HaxeMethodsTranslateToTheseOpsWithTheOptimizerOff) {
    sa::AbcFile abc = haxe_abc("hierarchy-9");
    run([&](Activation& act) {
        act.avm2().optimizer_enabled = false;
        auto listings = verify_all(act, abc);
        for (const auto& [method, ops] : HAXE_OPS_UNOPTIMIZED)
            EXPECT_EQ(normalized(listings[method]), normalized(ops)) << "method " << method << "\n"
                                                                     << listings[method];
    });
}

}  // namespace
}  // namespace vindle::avm2

namespace vindle::avm2 {
namespace {

// ---------------------------------------------------------------------------
// The type-aware pass and the passes after it on assembled bodies.

// Method 0 of `text` as a method of its class `owner` (the receiver's class),
// verified with the optimizer on or off; `prepare_classes` may change the
// loaded classes first.
Result<VerifiedMethodInfo> verify_owned(
    Activation& act, const std::string& text, const std::string& owner, bool optimize,
    FrameShape frame = {1, false},
    const std::function<void(Activation&, TranslationUnit&)>& prepare_unit = {},
    VerifyPath path = VerifyPath::Direct) {
    auto abc = abcasm::assemble(text);
    if (!abc) {
        ADD_FAILURE() << abc.error();
        return fail(Error::host(abc.error()));
    }
    auto unit = TranslationUnit::from_abc(act.gc(), std::make_shared<sa::AbcFile>(std::move(*abc)),
                                          act.domain(), std::nullopt, {});
    auto classes = VINDLE_TRY(testing::load_in_dependency_order(act, unit));
    if (prepare_unit) prepare_unit(act, *unit);
    auto m = VINDLE_TRY(prepare(act, *unit, 0));
    for (const auto& c : classes)
        if (c->name.local_name().to_utf8() == owner) m->bound_class = c;
    act.avm2().optimizer_enabled = optimize;
    auto r = verify_method(act, m, frame, path);
    act.avm2().optimizer_enabled = true;
    return r;
}

// A class A with an int slot n, an untyped slot u, a getter g (dispatch id 0)
// and a method f (dispatch id 1); the bodies below are methods of A.
constexpr const char* CLASS_A = R"(
.ns pub package ""
.mn int qname pub "int"
.mn Number qname pub "Number"
.mn Object qname pub "Object"
.mn A qname pub "A"
.mn n qname pub "n"
.mn u qname pub "u"
.mn g qname pub "g"
.mn f qname pub "f"
.mn k qname pub "k"
.mn c qname pub "c"
.method m params=(int int)
.method i
.method c
.method mg return=int
.method mf return=Number
.method mk params=(int Number) return=int
.class cA name=A super=Object iinit=i cinit=c ATTRS
    itrait slot n id=0 type=int
    itrait slot u id=0
    itrait getter g method=mg
    itrait method f method=mf
    itrait method k method=mk
    itrait const c id=0 type=int
.end
)";

std::string class_a(const std::string& body, bool final_class = false, int max_scope = 1) {
    std::string text = CLASS_A;
    text.replace(text.find("ATTRS"), 5, final_class ? "final" : "");
    return text + ".body m locals=4 max_stack=3 max_scope=" + std::to_string(max_scope) + "\n" + body +
           "\n.end\n";
}

// The native that stands for a fast-call getter.
Result<Value> fast_getter(Activation&, Value, std::span<const Value>) { return Value::integer(1); }

struct Golden {
    const char* what;
    std::string body;
    const char* optimized;
    const char* unoptimized;
    bool final_class = false;
    bool native_getter = false;
    int max_scope = 1;
    bool native_method = false;  // `k` a fast-call native
};

TEST_F(Avm2Test, TheOptimizerGivesTheseOps) {
    const Golden cases[] = {
        // A string constant added to a local and stored back into it is one
        // op, in the add's place; stored into another local, or with control
        // entering at the constant, the add takes the constant alone.
        {"getlocal, pushstring, add, setlocal of that local",
         "    getlocal_3\n    pushstring \"ab\"\n    add\n    setlocal_3\n    returnvoid",
         "0 AddStringToLocal 3 \"ab\"\n1 ReturnVoid", "0 AddStringToLocal 3 \"ab\"\n1 ReturnVoid"},
        {"getlocal, pushstring, add, setlocal of another local",
         "    getlocal_3\n    pushstring \"ab\"\n    add\n    setlocal_1\n    returnvoid",
         "0 GetLocal 3\n1 AddString \"ab\"\n2 SetLocal 1\n3 ReturnVoid",
         "0 GetLocal 3\n1 AddString \"ab\"\n2 SetLocal 1\n3 ReturnVoid"},
        // Stored into a local and kept on the stack (setlocal and getlocal
        // of one local, or dup and setlocal), the sum is one op too.
        {"pushstring, add, setlocal, getlocal of one local, twice",
         "    getlocal_3\n    pushstring \"ab\"\n    add\n    setlocal_1\n    getlocal_1\n    pushstring "
         "\"cd\"\n    add\n    dup\n    setlocal_2\n    returnvalue",
         "0 GetLocal 3\n1 AddStringStoreLocal 1 \"ab\"\n2 AddStringStoreLocal 2 \"cd\"\n3 ReturnValue",
         "0 GetLocal 3\n1 AddStringStoreLocal 1 \"ab\"\n2 AddStringStoreLocal 2 \"cd\"\n3 ReturnValue"},
        {"getlocal, then a pushstring a jump enters at, add, setlocal",
         "    getlocal_1\n    iftrue other\n    getlocal_3\nmid:\n    label\n    pushstring \"ab\"\n    "
         "add\n    "
         "setlocal_3\n"
         "    returnvoid\nother:\n    getlocal_2\n    jump mid",
         "0 GetLocal 1\n1 IfTrue -> 6\n2 GetLocal 3\n3 AddString \"ab\"\n4 SetLocal 3\n5 ReturnVoid\n6 "
         "GetLocal 2\n"
         "7 Jump -> 3",
         "0 GetLocal 1\n1 IfTrue -> 6\n2 GetLocal 3\n3 AddString \"ab\"\n4 SetLocal 3\n5 ReturnVoid\n6 "
         "GetLocal 2\n"
         "7 Jump -> 3"},
        // A local returned as it is is one op with the optimizer, in the
        // return's place; with control entering at the return, the two stay
        // apart.
        {"getlocal, returnvalue", "    getlocal_2\n    returnvalue", "0 ReturnLocal 2",
         "0 GetLocal 2\n1 ReturnValue"},
        {"getlocal, then a returnvalue a branch enters",
         "    getlocal_1\n    getlocal_2\n    iftrue ret\n    pop\n    getlocal_3\nret:\n    returnvalue",
         "0 GetTwoLocals 1 2\n1 IfTrue -> 4\n2 Pop\n3 GetLocal 3\n4 ReturnValue",
         "0 GetTwoLocals 1 2\n1 IfTrue -> 4\n2 Pop\n3 GetLocal 3\n4 ReturnValue"},
        // With the optimizer, the type name of a local stored into a local
        // is one op, in the store's place; the name of a pushed value, or
        // with control entering at the typeof, the three stay apart.
        {"getlocal, typeof, setlocal",
         "    getlocal_1\n    typeof\n    setlocal_3\n    getlocal_3\n    returnvalue",
         "0 TypeOfLocal 1 3\n1 ReturnLocal 3", "0 GetLocal 1\n1 TypeOf\n2 StoreLocal 3\n3 ReturnValue"},
        {"pushbyte, typeof, setlocal", "    pushbyte 1\n    typeof\n    setlocal_3\n    returnvoid",
         "0 PushInt 1\n1 TypeOf\n2 SetLocal 3\n3 ReturnVoid",
         "0 PushInt 1\n1 TypeOf\n2 SetLocal 3\n3 ReturnVoid"},
        {"getlocal, then a typeof a jump enters at, setlocal",
         "    getlocal_1\n    iftrue other\n    getlocal_2\nmid:\n    label\n    typeof\n    setlocal_3\n"
         "    returnvoid\nother:\n    getlocal_3\n    jump mid",
         "0 GetLocal 1\n1 IfTrue -> 6\n2 GetLocal 2\n3 TypeOf\n4 SetLocal 3\n5 ReturnVoid\n6 GetLocal 3\n"
         "7 Jump -> 3",
         "0 GetLocal 1\n1 IfTrue -> 6\n2 GetLocal 2\n3 TypeOf\n4 SetLocal 3\n5 ReturnVoid\n6 GetLocal 3\n"
         "7 Jump -> 3"},
        // With the optimizer, the string of a local returned is one op, in
        // the conversion's place, through the markers before the return;
        // with control entering at the return, they stay apart.
        {"getlocal, convert_s, returnvalue",
         "    getlocal_3\n    convert_s\n    debugline 7\n    returnvalue", "0 ReturnLocalString 3",
         "0 GetLocal 3\n1 ConvertS\n2 ReturnValue"},
        {"getlocal, convert_s, then a returnvalue a branch enters",
         "    getlocal_2\n    getlocal_1\n    iftrue ret\n    pop\n    getlocal_3\n    convert_s\nret:\n"
         "    returnvalue",
         "0 GetTwoLocals 2 1\n1 IfTrue -> 5\n2 Pop\n3 GetLocal 3\n4 ConvertS\n5 ReturnValue",
         "0 GetTwoLocals 2 1\n1 IfTrue -> 5\n2 Pop\n3 GetLocal 3\n4 ConvertS\n5 ReturnValue"},
        // With the optimizer, a value stored into a local and then into
        // another is one op, in the second store's place; with control
        // entering at the second store, the two stay apart.
        {"dup, setlocal, setlocal",
         "    getlocal_1\n    dup\n    setlocal_3\n    setlocal_2\n    getlocal_2\n    getlocal_3\n"
         "    add\n    returnvalue",
         "0 GetLocal 1\n1 SetTwoLocals 3 2\n2 GetTwoLocals 2 3\n3 Add both_int\n4 ReturnValue",
         "0 GetLocal 1\n1 StoreLocal 3\n2 StoreLocal 2\n3 GetLocal 3\n4 Add\n5 ReturnValue"},
        {"dup, setlocal, then a setlocal a branch enters",
         "    getlocal_1\n    getlocal_2\n    iftrue second\n    dup\n    setlocal_3\nsecond:\n    "
         "setlocal_2\n"
         "    returnvoid",
         "0 GetTwoLocals 1 2\n1 IfTrue -> 3\n2 StoreLocal 3\n3 SetLocal 2\n4 ReturnVoid",
         "0 GetTwoLocals 1 2\n1 IfTrue -> 3\n2 StoreLocal 3\n3 SetLocal 2\n4 ReturnVoid"},
        // With the optimizer, a value stored into a local as it is returned
        // is only returned, and one stored and kept for a compare and
        // branch is only stored, the compare reading the local.
        {"dup, setlocal, returnvalue",
         "    getlocal_1\n    pushbyte 1\n    add_i\n    dup\n    setlocal_3\n    returnvalue",
         "0 GetLocalAddIConst 1 1\n1 ReturnValue", "0 GetLocalAddIConst 1 1\n1 StoreLocal 3\n2 ReturnValue"},
        {"dup, setlocal, then a compare and branch",
         "    getlocal_1\n    pushbyte 1\n    add_i\n    dup\n    setlocal_2\n    pushbyte 10\n    iflt "
         "done\n"
         "    getlocal_1\n    dup\n    setlocal_3\n    getlocal_2\n    ifnlt done\n    pushnull\n    pop\n"
         "done:\n    returnvoid",
         "0 GetLocalAddIConst 1 1\n1 SetLocal 2\n2 IfCompareLocalInt lt if_true 2 10 -> 6\n3 GetLocal 1\n"
         "4 SetLocal 3\n5 IfCompareLocals lt both_int if_false 3 2 -> 6\n6 ReturnVoid",
         "0 GetLocalAddIConst 1 1\n1 StoreLocal 2\n2 PushInt 10\n3 LessThan\n4 IfTrue -> 10\n5 GetLocal 1\n"
         "6 StoreLocal 3\n7 GetLocal 2\n8 LessThan\n9 IfFalse -> 10\n10 ReturnVoid"},
        // A local compared with a string constant is one op, in the
        // compare's place, before the branch; a local stored and kept for
        // the compare is only stored. With control entering at the
        // constant, the three stay apart.
        {"getlocal, pushstring, ifne",
         "    getlocal_1\n    pushstring \"ab\"\n    ifne done\n    pushnull\n    pop\ndone:\n    returnvoid",
         "0 LocalEqualsString 1 \"ab\"\n1 IfFalse -> 2\n2 ReturnVoid",
         "0 LocalEqualsString 1 \"ab\"\n1 IfFalse -> 2\n2 ReturnVoid"},
        {"setlocal, getlocal, pushstring, equals, returnvalue",
         "    getlocal_2\n    setlocal_1\n    getlocal_1\n    pushstring \"ab\"\n    equals\n    returnvalue",
         "0 GetLocal 2\n1 SetLocal 1\n2 LocalEqualsString 1 \"ab\"\n3 ReturnValue",
         "0 GetLocal 2\n1 SetLocal 1\n2 LocalEqualsString 1 \"ab\"\n3 ReturnValue"},
        {"getlocal, then a pushstring a jump enters at, then ifne",
         "    getlocal_1\n    iftrue other\n    getlocal_3\nmid:\n    label\n    pushstring \"ab\"\n    "
         "ifne done\n    pushnull\n    pop\ndone:\n    returnvoid\nother:\n    getlocal_2\n    jump mid",
         "0 GetLocal 1\n1 IfTrue -> 7\n2 GetLocal 3\n3 PushString \"ab\"\n4 Equals\n5 IfFalse -> 6\n"
         "6 ReturnVoid\n7 GetLocal 2\n8 Jump -> 3",
         "0 GetLocal 1\n1 IfTrue -> 7\n2 GetLocal 3\n3 PushString \"ab\"\n4 Equals\n5 IfFalse -> 6\n"
         "6 ReturnVoid\n7 GetLocal 2\n8 Jump -> 3"},
        // A constant stored into a local is one op, in the store's place;
        // with control entering at the store, the two stay apart.
        {"constants stored into locals",
         "    pushnull\n    setlocal_1\n    pushfalse\n    setlocal_2\n    pushbyte -3\n    setlocal_3\n"
         "    pushdouble 2.5\n    setlocal_1\n    pushundefined\n    coerce_a\n    setlocal_2\n    "
         "returnvoid",
         "0 SetLocalConst 1 null\n1 SetLocalConst 2 false\n2 SetLocalConst 3 int -3\n"
         "3 SetLocalConst 1 number 2.5\n4 SetLocalConst 2 undefined\n5 ReturnVoid",
         "0 SetLocalConst 1 null\n1 SetLocalConst 2 false\n2 SetLocalConst 3 int -3\n"
         "3 SetLocalConst 1 number 2.5\n4 SetLocalConst 2 undefined\n5 ReturnVoid"},
        {"a constant, then a setlocal a jump enters at",
         "    getlocal_1\n    iftrue other\n    pushnull\nmid:\n    label\n    setlocal_2\n    returnvoid\n"
         "other:\n    getlocal_3\n    jump mid",
         "0 GetLocal 1\n1 IfTrue -> 5\n2 PushNull\n3 SetLocal 2\n4 ReturnVoid\n5 GetLocal 3\n6 Jump -> 3",
         "0 GetLocal 1\n1 IfTrue -> 5\n2 PushNull\n3 SetLocal 2\n4 ReturnVoid\n5 GetLocal 3\n6 Jump -> 3"},
        {"getlocal, getlocal, ifnlt on int locals",
         "    getlocal_1\n    getlocal_2\n    ifnlt done\n    pushnull\n    pop\ndone:\n    returnvoid",
         "0 IfCompareLocals lt both_int if_false 1 2 -> 1\n1 ReturnVoid",
         "0 GetTwoLocals 1 2\n1 LessThan\n2 IfFalse -> 3\n3 ReturnVoid"},
        {"getlocal, pushbyte, iflt on an int local",
         "    getlocal_1\n    pushbyte 10\n    iflt done\n    pushnull\n    pop\ndone:\n    returnvoid",
         "0 IfCompareLocalInt lt if_true 1 10 -> 1\n1 ReturnVoid",
         "0 GetLocal 1\n1 PushInt 10\n2 LessThan\n3 IfTrue -> 4\n4 ReturnVoid"},
        // On a local of no proven type, the general compare and its branch
        // join too (through a debugline between them); with control
        // entering at the compare, they stay apart.
        {"getlocal, pushbyte, iflt on an untyped local",
         "    getlocal_3\n    pushbyte 10\n    iflt done\n    pushnull\n    pop\ndone:\n    returnvoid",
         "0 IfCompareLocalInt lt if_true 3 10 -> 1\n1 ReturnVoid",
         "0 GetLocal 3\n1 PushInt 10\n2 LessThan\n3 IfTrue -> 4\n4 ReturnVoid"},
        {"getlocal, pushbyte, ifnge on an untyped local",
         "    getlocal_3\n    pushbyte -4\n    ifnge done\n    pushnull\n    pop\ndone:\n    returnvoid",
         "0 IfCompareLocalInt ge if_false 3 -4 -> 1\n1 ReturnVoid",
         "0 GetLocal 3\n1 PushInt -4\n2 GreaterEquals\n3 IfFalse -> 4\n4 ReturnVoid"},
        {"getlocal, pushbyte, lessthan, debugline, iffalse on an untyped local",
         "    getlocal_3\n    pushbyte 10\n    lessthan\n    debugline 4\n    iffalse done\n    pushnull\n"
         "    pop\ndone:\n    returnvoid",
         "0 IfCompareLocalInt lt if_false 3 10 -> 1\n1 ReturnVoid",
         "0 GetLocal 3\n1 PushInt 10\n2 LessThan\n3 IfFalse -> 4\n4 ReturnVoid"},
        {"getlocal, pushbyte, then a lessthan a back edge enters at, on an untyped local",
         "    getlocal_3\n    pushbyte 10\ntop:\n    label\n    lessthan\n    iftrue done\n    getlocal_3\n"
         "    pushbyte 5\n    jump top\ndone:\n    returnvoid",
         "0 GetLocal 3\n1 PushInt 10\n2 LessThan\n3 IfTrue -> 7\n4 GetLocal 3\n5 PushInt 5\n6 Jump -> 2\n"
         "7 ReturnVoid",
         "0 GetLocal 3\n1 PushInt 10\n2 LessThan\n3 IfTrue -> 7\n4 GetLocal 3\n5 PushInt 5\n6 Jump -> 2\n"
         "7 ReturnVoid"},
        // On a Number local, the compare of numbers and its branch join as
        // on an int local.
        {"getlocal, pushbyte, ifgt on a Number local",
         "    pushdouble 1.5\n    setlocal_3\n    getlocal_3\n    pushbyte 10\n    ifgt done\n    pushnull\n"
         "    pop\ndone:\n    returnvoid",
         "0 SetLocalConst 3 number 1.5\n1 IfCompareLocalInt gt if_true 3 10 -> 2\n2 ReturnVoid",
         "0 SetLocalConst 3 number 1.5\n1 GetLocal 3\n2 PushInt 10\n3 GreaterThan\n4 IfTrue -> 5\n5 "
         "ReturnVoid"},
        // The local and the constant of a compare, with a back edge entering
        // at the constant: the three stay apart.
        {"getlocal, then a pushbyte a back edge enters at, then iflt",
         "    getlocal_1\ntop:\n    label\n    pushbyte 10\n    iflt done\n    getlocal_1\n    jump "
         "top\ndone:\n"
         "    returnvoid",
         "0 GetLocal 1\n1 PushInt 10\n2 IfCompareNumbers lt both_int if_true -> 5\n3 GetLocal 1\n4 Jump -> "
         "1\n"
         "5 ReturnVoid",
         "0 GetLocal 1\n1 PushInt 10\n2 LessThan\n3 IfTrue -> 6\n4 GetLocal 1\n5 Jump -> 1\n6 ReturnVoid"},
        // A second triple right after one, through a transparent op.
        {"two compares of int locals in a row",
         "    getlocal_1\n    getlocal_2\n    ifnlt done\n    getlocal_1\n    debugline 4\n    pushbyte 3\n"
         "    iflt done\n    pushnull\n    pop\ndone:\n    returnvoid",
         "0 IfCompareLocals lt both_int if_false 1 2 -> 2\n1 IfCompareLocalInt lt if_true 1 3 -> 2\n2 "
         "ReturnVoid",
         "0 GetTwoLocals 1 2\n1 LessThan\n2 IfFalse -> 7\n3 GetLocal 1\n4 PushInt 3\n5 LessThan\n6 IfTrue -> "
         "7\n"
         "7 ReturnVoid"},
        // A compare that `not` reads, not a branch: no compare-and-branch.
        {"lessthan of int locals, then not",
         "    getlocal_1\n    getlocal_2\n    lessthan\n    not\n    returnvalue",
         "0 GetTwoLocals 1 2\n1 CompareNumbers lt both_int\n2 Not\n3 ReturnValue",
         "0 GetTwoLocals 1 2\n1 LessThan\n2 Not\n3 ReturnValue"},
        {"dup, setlocal, pop and setlocal, getlocal",
         "    getlocal_1\n    dup\n    setlocal_3\n    pop\n    getlocal_1\n    setlocal_3\n    getlocal_3\n"
         "    returnvalue",
         "0 GetLocal 1\n1 StoreLocal 3\n2 Pop\n3 GetLocal 1\n4 ReturnValue",
         "0 GetLocal 1\n1 StoreLocal 3\n2 Pop\n3 GetLocal 1\n4 StoreLocal 3\n5 ReturnValue"},
        {"getlocal 0, debugline, getslot", "    getlocal_0\n    debugline 5\n    getslot 1\n    returnvalue",
         "0 GetLocalSlot 0 0\n1 ReturnValue", "0 GetLocalSlot 0 0\n1 ReturnValue"},
        {"add and convert_i of int locals",
         "    getlocal_1\n    getlocal_2\n    add\n    convert_i\n    returnvalue",
         "0 GetLocal 1\n1 AddILocal 2\n2 ReturnValue", "0 GetTwoLocals 1 2\n1 Add\n2 CoerceI\n3 ReturnValue"},
        // The int subtraction is made by the pairs, in a body with no jump:
        // the operand joins must still run after them.
        {"subtract of a constant and convert_i of an int local",
         "    getlocal_1\n    pushbyte 3\n    subtract\n    convert_i\n    returnvalue",
         "0 GetLocalAddIConst 1 -3\n1 ReturnValue",
         "0 GetLocal 1\n1 PushInt 3\n2 Subtract\n3 CoerceI\n4 ReturnValue"},
        {"a branch always taken", "top:\n    label\n    pushtrue\n    iftrue top\n    returnvoid",
         "0 Jump -> 0\n1 ReturnVoid", "0 PushTrue\n1 IfTrue -> 0\n2 ReturnVoid"},
        {"a branch never taken", "    pushfalse\n    iftrue done\ndone:\n    returnvoid", "0 ReturnVoid",
         "0 ReturnVoid"},
        {"setslot of an int slot with a Number",
         "    getlocal_0\n    pushdouble 1.5\n    setslot 1\n    returnvoid",
         "0 GetLocal 0\n1 PushDouble 1.5\n2 SetSlotI 0\n3 ReturnVoid",
         "0 GetLocal 0\n1 PushDouble 1.5\n2 SetSlot 0\n3 ReturnVoid"},
        {"setslot of an int slot with an int, and of an untyped slot",
         "    getlocal_0\n    pushint 7\n    setslot 1\n    getlocal_0\n    pushdouble 1.5\n    setslot 2\n"
         "    returnvoid",
         "0 GetLocal 0\n1 PushInt 7\n2 SetSlotNoCoerce 0\n3 GetLocal 0\n4 PushDouble 1.5\n5 SetSlotNoCoerce "
         "1\n"
         "6 ReturnVoid",
         "0 GetLocal 0\n1 PushInt 7\n2 SetSlot 0\n3 GetLocal 0\n4 PushDouble 1.5\n5 SetSlot 1\n6 ReturnVoid"},
        {"int arithmetic stored into an int slot",
         "    getlocal_0\n    getlocal_1\n    getlocal_2\n    add\n    setproperty n\n    returnvoid",
         "0 GetTwoLocals 0 1\n1 AddILocal 2\n2 SetSlotNoCoerce 0\n3 ReturnVoid",
         "0 GetTwoLocals 0 1\n1 GetLocal 2\n2 Add\n3 SetProperty n\n4 ReturnVoid"},
        {"a getter of a class that is not final", "    getlocal_0\n    getproperty g\n    returnvalue",
         "0 GetLocal 0\n1 CallMethod 0 disp 0 push\n2 ReturnValue",
         "0 GetLocal 0\n1 GetProperty g\n2 ReturnValue", false, true},
        {"a fast-call getter of a final class", "    getlocal_0\n    getproperty g\n    returnvalue",
         "0 GetLocal 0\n1 CallNative 0 native push\n2 ReturnValue",
         "0 GetLocal 0\n1 GetProperty g\n2 ReturnValue", true, true},
        // A call's arguments against the parameters' types (int, Number):
        // the native stands in only where each argument is of its type.
        {"a fast-call method of a final class given its parameters' types",
         "    getlocal_0\n    getlocal_1\n    getlocal_2\n    callproperty k 2\n    returnvalue",
         "0 GetTwoLocals 0 1\n1 GetLocal 2\n2 CallNative 2 native push\n3 ReturnValue",
         "0 GetTwoLocals 0 1\n1 GetLocal 2\n2 CallProperty 2 k\n3 ReturnValue", true, false, 1, true},
        {"a fast-call method given null for its int",
         "    getlocal_0\n    pushnull\n    getlocal_2\n    callproperty k 2\n    returnvalue",
         "0 GetLocal 0\n1 PushNull\n2 GetLocal 2\n3 CallMethod 2 disp 2 push\n4 ReturnValue",
         "0 GetLocal 0\n1 PushNull\n2 GetLocal 2\n3 CallProperty 2 k\n4 ReturnValue", true, false, 1, true},
        {"a fast-call method given null for its Number",
         "    getlocal_0\n    getlocal_1\n    pushnull\n    callproperty k 2\n    returnvalue",
         "0 GetTwoLocals 0 1\n1 PushNull\n2 CallMethod 2 disp 2 push\n3 ReturnValue",
         "0 GetTwoLocals 0 1\n1 PushNull\n2 CallProperty 2 k\n3 ReturnValue", true, false, 1, true},
        {"a name found in the receiver's scope",
         "    getlocal_0\n    pushscope\n    findpropstrict f\n    callproperty f 0\n    returnvalue",
         "0 GetLocal 0\n1 CallMethod 0 disp 1 push\n2 ReturnValue",
         "0 GetLocal 0\n1 PushScope\n2 FindPropStrict f\n3 CallProperty 0 f\n4 ReturnValue"},
        // With the optimizer on, a local pushed as a scope is one op, in the
        // push's place; not with control entering at the push.
        {"getlocal, pushscope, and a pushscope a jump enters at",
         "    getlocal_1\n    pushscope\n    getlocal_2\n    getlocal_3\n    iftrue other\nmid:\n    label\n"
         "    pushscope\n    getscopeobject 1\n    returnvalue\nother:\n    pop\n    getlocal_2\n    jump "
         "mid",
         "0 PushScopeLocal 1\n1 GetTwoLocals 2 3\n2 IfTrue -> 6\n3 PushScope not_null\n4 GetScopeObject 1\n"
         "5 ReturnValue\n6 Pop\n7 GetLocal 2\n8 Jump -> 3",
         "0 GetLocal 1\n1 PushScope\n2 GetTwoLocals 2 3\n3 IfTrue -> 7\n4 PushScope\n5 GetScopeObject 1\n"
         "6 ReturnValue\n7 Pop\n8 GetLocal 2\n9 Jump -> 4",
         false, false, 3},
        // With the optimizer on, a local stored into a slot of a local scope
        // entry is one op, in the store's place, whichever store kind the
        // typed pass made; not with control entering at the local or the store.
        {"getscopeobject, getlocal, setslot, and a store a jump enters at",
         "    getlocal_0\n    pushscope\n    pushnull\n    setlocal_0\n    getscopeobject 0\n    getlocal_1\n"
         "    setslot 1\n"
         "    getscopeobject 0\n    getlocal_2\n    setslot 2\n    getscopeobject 0\n    getlocal_3\n"
         "    setslot 1\n    getscopeobject 0\n    getlocal_1\n    iftrue other\n    getlocal_2\nmid:\n"
         "    label\n    setslot 2\n    returnvoid\nother:\n    getlocal_3\n    jump mid",
         "0 PushScopeLocal 0\n1 SetLocalConst 0 null\n2 SetScopeSlotLocal 0 1 0\n3 SetScopeSlotLocal 0 2 1\n"
         "4 SetScopeSlotLocal 0 3 0\n5 GetScopeObject 0\n6 GetLocal 1\n7 IfTrue -> 11\n8 GetLocal 2\n"
         "9 SetSlotNoCoerce 1\n10 ReturnVoid\n11 GetLocal 3\n12 Jump -> 9",
         "0 GetLocal 0\n1 PushScope\n2 SetLocalConst 0 null\n3 GetScopeObject 0\n4 GetLocal 1\n5 SetSlot 0\n"
         "6 GetScopeObject 0\n7 GetLocal 2\n8 SetSlot 1\n9 GetScopeObject 0\n10 GetLocal 3\n11 SetSlot 0\n"
         "12 GetScopeObject 0\n13 GetLocal 1\n14 IfTrue -> 18\n15 GetLocal 2\n16 SetSlot 1\n17 ReturnVoid\n"
         "18 GetLocal 3\n19 Jump -> 16"},
        // The block at `check` is walked first with register 3 an int, then
        // again once the loop has stored a Number there: only what the last
        // walk found may stay rewritten.
        {"a block walked again after a back edge widened a register",
         "    pushint 0\n    setlocal_3\n    jump check\nloop:\n    label\n    pushdouble 1.5\n    "
         "setlocal_3\n"
         "check:\n    getlocal_3\n    getlocal_1\n    add\n    convert_i\n    setlocal_2\n    getlocal_3\n"
         "    convert_i\n    pop\n    getlocal_2\n    pushbyte 10\n    iflt loop\n    returnvoid",
         "0 SetLocalConst 3 int 0\n1 Jump -> 3\n2 SetLocalConst 3 number 1.5\n3 GetTwoLocals 3 1\n4 Add\n"
         "5 CoerceI\n6 SetLocal 2\n7 GetLocal 3\n8 CoerceI\n9 Pop\n10 IfCompareLocalInt lt if_true 2 10 -> "
         "2\n"
         "11 ReturnVoid",
         "0 SetLocalConst 3 int 0\n1 Jump -> 3\n2 SetLocalConst 3 number 1.5\n3 GetTwoLocals 3 1\n4 Add\n"
         "5 CoerceI\n6 SetLocal 2\n7 GetLocal 3\n8 CoerceI\n9 Pop\n10 GetLocal 2\n11 PushInt 10\n"
         "12 LessThan\n13 IfTrue -> 2\n14 ReturnVoid"},
        // An int constant joins the int op after it, looking through ops that
        // do nothing; not across a place a branch enters at.
        {"pushbyte, then each int op with a constant right operand",
         "    pushbyte 9\n    pushbyte 3\n    add_i\n    pushbyte 4\n    subtract_i\n    pushbyte 5\n"
         "    multiply_i\n    pushbyte 6\n    debugline 9\n    bitand\n    pushshort 300\n    bitor\n"
         "    pushint -1\n    bitxor\n    pushbyte 2\n    lshift\n    pushbyte 1\n    rshift\n    pushbyte "
         "3\n"
         "    urshift\n    returnvalue",
         "0 PushInt 9\n1 AddIConst 3\n2 SubtractIConst 4\n3 MultiplyIConst 5\n4 BitAndConst 6\n"
         "5 BitOrConst 300\n6 BitXorConst -1\n7 LShiftConst 2\n8 RShiftConst 1\n9 PushInt 3\n10 URShift\n"
         "11 ReturnValue",
         "0 PushInt 9\n1 AddIConst 3\n2 SubtractIConst 4\n3 MultiplyIConst 5\n4 BitAndConst 6\n"
         "5 BitOrConst 300\n6 BitXorConst -1\n7 LShiftConst 2\n8 RShiftConst 1\n9 PushInt 3\n10 URShift\n"
         "11 ReturnValue"},
        // An int remainder joins a divisor of 1 or more, and then the local
        // before it; 0, -1 and the divisors below them stay with the general
        // remainder.
        {"pushbyte, then an int remainder",
         "    getlocal_1\n    pushbyte 60\n    modulo\n    convert_i\n    getlocal_1\n    pushbyte 1\n"
         "    modulo\n    convert_i\n    add_i\n    getlocal_1\n    pushbyte 0\n    modulo\n    convert_i\n"
         "    add_i\n    getlocal_1\n    pushbyte -1\n    modulo\n    convert_i\n    add_i\n    getlocal_1\n"
         "    pushbyte -7\n    modulo\n    convert_i\n    add_i\n    returnvalue",
         "0 GetLocalModuloIConst 1 60\n1 GetLocalModuloIConst 1 1\n2 AddI\n3 GetLocal 1\n4 PushInt 0\n"
         "5 ModuloI\n6 AddI\n7 GetLocal 1\n8 PushInt -1\n9 ModuloI\n10 AddI\n11 GetLocal 1\n"
         "12 PushInt -7\n13 ModuloI\n14 AddI\n15 ReturnValue",
         "0 GetLocalModuloIConst 1 60\n1 GetLocalModuloIConst 1 1\n2 AddI\n3 GetLocal 1\n4 PushInt 0\n"
         "5 ModuloI\n6 AddI\n7 GetLocal 1\n8 PushInt -1\n9 ModuloI\n10 AddI\n11 GetLocal 1\n"
         "12 PushInt -7\n13 ModuloI\n14 AddI\n15 ReturnValue"},
        // A local joins the int add after it.
        {"getlocal, then an add or a subtraction of a constant, or an int add",
         "    getlocal_1\n    pushbyte 3\n    add_i\n    getlocal_2\n    pushint -2147483648\n    "
         "subtract_i\n"
         "    add_i\n    getlocal_2\n    pushbyte 1\n    subtract_i\n    add_i\n    getlocal_1\n    add_i\n"
         "    getlocal_1\n    debugline 3\n    add_i\n    returnvalue",
         "0 GetLocalAddIConst 1 3\n1 GetLocalAddIConst 2 -2147483648\n2 AddI\n3 GetLocalAddIConst 2 -1\n"
         "4 AddI\n5 AddILocal 1\n6 AddILocal 1\n7 ReturnValue",
         "0 GetLocalAddIConst 1 3\n1 GetLocalAddIConst 2 -2147483648\n2 AddI\n3 GetLocalAddIConst 2 -1\n"
         "4 AddI\n5 AddILocal 1\n6 AddILocal 1\n7 ReturnValue"},
        {"getlocal, then an int increment or decrement",
         "    getlocal_1\n    increment_i\n    getlocal_2\n    debugline 4\n    decrement_i\n    add_i\n"
         "    returnvalue",
         "0 GetLocalAddIConst 1 1\n1 GetLocalAddIConst 2 -1\n2 AddI\n3 ReturnValue",
         "0 GetLocalAddIConst 1 1\n1 GetLocalAddIConst 2 -1\n2 AddI\n3 ReturnValue"},
        {"pushbyte before an int op a branch enters at",
         "    getlocal_1\n    getlocal_2\n    iffalse other\n    pushbyte 1\n    jump join\nother:\n"
         "    pushbyte 2\njoin:\n    add_i\n    pushbyte 7\n    add_i\n    returnvalue",
         "0 GetTwoLocals 1 2\n1 IfFalse -> 4\n2 PushInt 1\n3 Jump -> 5\n4 PushInt 2\n5 AddI\n"
         "6 AddIConst 7\n7 ReturnValue",
         "0 GetTwoLocals 1 2\n1 IfFalse -> 4\n2 PushInt 1\n3 Jump -> 5\n4 PushInt 2\n5 AddI\n"
         "6 AddIConst 7\n7 ReturnValue"},
        // f, a method of A, looked up past a scope entry above the
        // receiver's: bound when that entry's class is final (Boolean) and
        // lacks f; else (an Object, which an instance of a subclass may be)
        // behind a check that the entry has no such trait at run time, and
        // the call stays a lookup.
        {"a name past a scope entry of a final class",
         "    getlocal_0\n    pushscope\n    pushtrue\n    pushscope\n    findpropstrict f\n"
         "    callproperty f 0\n    returnvalue",
         "0 GetLocal 0\n1 CallMethod 0 disp 1 push\n2 ReturnValue",
         "0 GetLocal 0\n1 PushScope\n2 PushTrue\n3 PushScope\n4 FindPropStrict f\n5 CallProperty 0 f\n"
         "6 ReturnValue",
         false, false, 2},
        {"a name past a scope entry of a class that is not final",
         "    getlocal_0\n    pushscope\n    newobject 0\n    pushscope\n    findpropstrict f\n"
         "    callproperty f 0\n    returnvalue",
         "0 PushScopeLocal 0\n1 NewObject 0\n2 PushScope not_null\n"
         "3 FindPropGuarded f this unless scope 1 Object\n4 CallProperty 0 f\n5 ReturnValue",
         "0 GetLocal 0\n1 PushScope\n2 NewObject 0\n3 PushScope\n4 FindPropStrict f\n5 CallProperty 0 f\n"
         "6 ReturnValue",
         false, false, 2},
        // One name read from values of two classes, and names of one class
        // read in turn: each read is what its own class has under its own
        // name (n a slot of A, which an int lacks; g a getter, u a slot).
        {"one name read from an A, an int, then an A again",
         "    getlocal_0\n    getproperty n\n    getlocal_1\n    getproperty n\n    add\n    getlocal_0\n"
         "    getproperty n\n    add\n    returnvalue",
         "0 GetLocalSlot 0 0\n1 GetLocal 1\n2 GetProperty n\n3 Add\n4 GetLocalSlot 0 0\n5 Add\n6 ReturnValue",
         "0 GetLocal 0\n1 GetProperty n\n2 GetLocal 1\n3 GetProperty n\n4 Add\n5 GetLocal 0\n"
         "6 GetProperty n\n7 Add\n8 ReturnValue"},
        {"three names read from an A",
         "    getlocal_0\n    getproperty n\n    getlocal_0\n    getproperty g\n    add\n    getlocal_0\n"
         "    getproperty u\n    add\n    returnvalue",
         "0 GetLocalSlot 0 0\n1 GetLocal 0\n2 CallMethod 0 disp 0 push\n3 Add both_int\n4 GetLocalSlot 0 1\n"
         "5 Add\n6 ReturnValue",
         "0 GetLocal 0\n1 GetProperty n\n2 GetLocal 0\n3 GetProperty g\n4 Add\n5 GetLocal 0\n"
         "6 GetProperty u\n7 Add\n8 ReturnValue"},
        {"a name found in the receiver's scope once register 0 is written",
         "    getlocal_0\n    pushscope\n    getlocal_1\n    setlocal_0\n    findpropstrict f\n    "
         "callproperty f 0\n"
         "    returnvalue",
         "0 PushScopeLocal 0\n1 GetLocal 1\n2 SetLocal 0\n3 GetScopeObject 0\n"
         "4 CallMethod 0 disp 1 push\n5 ReturnValue",
         "0 GetLocal 0\n1 PushScope\n2 GetLocal 1\n3 SetLocal 0\n4 FindPropStrict f\n5 CallProperty 0 f\n"
         "6 ReturnValue"},
        // The join of states is not the same in every order: null with an
        // int is no class, and no class with a String stays no class, while
        // a String with an int is Object, and Object with null stays Object.
        // The switch queues its cases, then its default, and the last queued
        // is walked first: register 1 reaches the join from the default, then
        // from the cases last to first. From the String, the int, then null,
        // it is Object, and the coerce to Object goes.
        {"a register joined from a String, an int, then null",
         "    pushbyte 0\n    lookupswitch third (first second)\nfirst:\n    pushnull\n    setlocal_1\n"
         "    jump join\nsecond:\n    pushbyte 1\n    setlocal_1\n    jump join\nthird:\n"
         "    pushstring \"a\"\n    setlocal_1\njoin:\n    getlocal_1\n    coerce Object\n    returnvalue",
         "0 PushInt 0\n1 LookupSwitch -> 6 (2 4)\n2 SetLocalConst 1 null\n3 Jump -> 8\n"
         "4 SetLocalConst 1 int 1\n5 Jump -> 8\n6 PushString \"a\"\n7 SetLocal 1\n8 ReturnLocal 1",
         "0 PushInt 0\n1 LookupSwitch -> 6 (2 4)\n2 SetLocalConst 1 null\n3 Jump -> 8\n"
         "4 SetLocalConst 1 int 1\n5 Jump -> 8\n6 PushString \"a\"\n7 SetLocal 1\n8 GetLocal 1\n"
         "9 Coerce Object\n10 ReturnValue"},
        // From the int, null, then the String, it is no class, and the coerce
        // stays. (Here null meets the String first in code order.)
        {"a register joined from an int, null, then a String",
         "    pushbyte 0\n    lookupswitch third (first second)\nfirst:\n    pushstring \"a\"\n"
         "    setlocal_1\n    jump join\nsecond:\n    pushnull\n    setlocal_1\n    jump join\nthird:\n"
         "    pushbyte 1\n    setlocal_1\njoin:\n    getlocal_1\n    coerce Object\n    returnvalue",
         "0 PushInt 0\n1 LookupSwitch -> 7 (2 5)\n2 PushString \"a\"\n3 SetLocal 1\n4 Jump -> 8\n"
         "5 SetLocalConst 1 null\n6 Jump -> 8\n7 SetLocalConst 1 int 1\n8 GetLocal 1\n9 Coerce Object\n"
         "10 ReturnValue",
         "0 PushInt 0\n1 LookupSwitch -> 7 (2 5)\n2 PushString \"a\"\n3 SetLocal 1\n4 Jump -> 8\n"
         "5 SetLocalConst 1 null\n6 Jump -> 8\n7 SetLocalConst 1 int 1\n8 GetLocal 1\n9 Coerce Object\n"
         "10 ReturnValue"},
        // An object literal only read and written by name lives in registers
        // past the body's four: the name's push and the literal's store do
        // nothing, the literal stores its value into register 4 and the set
        // of n into register 5, and each get reads its register (joined with
        // the store before it; the store of n, read only by the return that
        // follows it, is left to the return).
        {"an object literal read and written by name",
         "    pushstring \"u\"\n    getlocal_1\n    newobject 1\n    setlocal_3\n    getlocal_3\n    "
         "getlocal_3\n"
         "    getproperty u\n    getlocal_2\n    add\n    setproperty n\n    getlocal_3\n    getproperty n\n"
         "    returnvalue",
         "0 GetLocal 1\n1 StoreLocal 4\n2 GetLocal 2\n3 Add\n4 ReturnValue",
         "0 PushString \"u\"\n1 GetLocal 1\n2 NewObject 1\n3 StoreLocal 3\n4 GetLocal 3\n5 GetProperty u\n"
         "6 GetLocal 2\n7 Add\n8 SetProperty n\n9 GetLocal 3\n10 GetProperty n\n11 ReturnValue"},
        // Read before it is set, the name is looked up on the prototype: the
        // literal is made.
        {"an object literal read by a name it has not set",
         "    pushstring \"u\"\n    getlocal_1\n    newobject 1\n    setlocal_3\n    getlocal_3\n"
         "    getproperty n\n    returnvalue",
         "0 PushString \"u\"\n1 GetLocal 1\n2 NewObject 1\n3 StoreLocal 3\n4 GetProperty n\n5 ReturnValue",
         "0 PushString \"u\"\n1 GetLocal 1\n2 NewObject 1\n3 StoreLocal 3\n4 GetProperty n\n5 ReturnValue"},
    };
    for (const auto& c : cases) {
        for (bool optimize : {true, false}) {
            run([&](Activation& act) {
                load_libraries(act);
                auto r = verify_owned(act, class_a(c.body, c.final_class, c.max_scope), "A", optimize,
                                      {1, false}, [&](Activation& a, TranslationUnit& unit) {
                                          auto mg = unit.load_method(3, false, a);
                                          ASSERT_TRUE(mg);
                                          if (c.native_getter) {
                                              (*mg)->is_native = true;
                                              (*mg)->is_fast_call = true;
                                              (*mg)->native = fast_getter;
                                          }
                                          if (c.native_method) {
                                              auto mk = unit.load_method(5, false, a);
                                              ASSERT_TRUE(mk);
                                              (*mk)->is_native = true;
                                              (*mk)->is_fast_call = true;
                                              (*mk)->native = fast_getter;
                                          }
                                      });
                ASSERT_TRUE(r) << c.what << ": " << r.error().to_string(act);
                std::string expected = optimize ? c.optimized : c.unoptimized;
                EXPECT_EQ(normalized(listing(*r)), normalized(expected))
                    << c.what << (optimize ? "" : " (optimizer off)") << "\n"
                    << listing(*r);
            });
        }
    }
}

// Switches whose cases and default share targets, which the typed pass
// delivers its state to once per target, and the plain steps at each: methods
// of A verified both ways with the optimizer on and off, giving the same
// outcome. Register 1 reaches the `convert_i` after the join as an int on
// every path or not: the convert stays only where some path brings
// another type, which a join block that missed a delivery would not see.
TEST_F(Avm2Test, SwitchesWhoseCasesShareTargetsVerifyAlikeBothWays) {
    struct Switch {
        const char* what;
        std::string body;
        bool convert_stays;
    };
    const Switch cases[] = {
        // The second switch is walked after the join block, with register 1
        // a String.
        {"two switches into one block, their cases sharing it",
         "    pushtrue\n    iffalse second\n    pushbyte 1\n    setlocal_1\n    pushbyte 0\n"
         "    lookupswitch join (join other join)\nsecond:\n    pushstring \"a\"\n    setlocal_1\n"
         "    pushbyte 0\n    lookupswitch join (join join)\nother:\n    pushbyte 2\n    setlocal_1\n"
         "join:\n    getlocal_1\n    convert_i\n    pop\n    returnvoid",
         true},
        {"two switches into one block, an int on every path",
         "    pushtrue\n    iffalse second\n    pushbyte 1\n    setlocal_1\n    pushbyte 0\n"
         "    lookupswitch join (join other join)\nsecond:\n    pushbyte 3\n    setlocal_1\n"
         "    pushbyte 0\n    lookupswitch join (join join)\nother:\n    pushbyte 2\n    setlocal_1\n"
         "join:\n    getlocal_1\n    convert_i\n    pop\n    returnvoid",
         false},
        // A loop whose register widens each time round, the switch's cases
        // and default entering the same blocks again on every walk.
        {"a switch in a loop, its cases sharing targets",
         "    pushbyte 1\n    setlocal_1\n    jump cond\ntop:\n    label\n    pushbyte 0\n"
         "    lookupswitch b (a b a a b)\na:\n    pushstring \"s\"\n    setlocal_1\n    jump cond\nb:\n"
         "    pushnan\n    setlocal_1\ncond:\n    getlocal_1\n    convert_i\n    iftrue top\n    returnvoid",
         true},
    };
    for (const auto& c : cases) {
        for (bool optimize : {true, false}) {
            std::string outcomes[2];
            for (VerifyPath path : {VerifyPath::Direct, VerifyPath::Reference}) {
                run([&](Activation& act) {
                    load_libraries(act);
                    auto r = verify_owned(act, class_a(c.body), "A", optimize, {1, false}, {}, path);
                    outcomes[path == VerifyPath::Direct ? 0 : 1] = outcome(r);
                    ASSERT_TRUE(r) << c.what << ": " << outcome(r);
                    if (optimize)
                        EXPECT_EQ(listing(*r).find("CoerceI") != std::string::npos, c.convert_stays)
                            << c.what << "\n"
                            << listing(*r);
                });
            }
            EXPECT_EQ(outcomes[0], outcomes[1]) << c.what << (optimize ? "" : " (optimizer off)");
        }
    }
}

// Bodies of one path (no branch, switch or handler), which the typed pass
// walks as a single block without a block table, and the bodies next to them
// that take the full steps: methods of A, verified both ways with the
// optimizer on and off, with the outcome each gives (an error, or the ops
// with the optimizer on).
TEST_F(Avm2Test, OnePathBodiesVerifyAlikeBothWays) {
    struct OnePath {
        const char* what;
        std::string body;
        uint32_t error;  // 0: verifies
        const char* optimized = nullptr;
    };
    const OnePath cases[] = {
        {"a name found in the receiver's scope",
         "    getlocal_0\n    pushscope\n    findpropstrict f\n    callproperty f 0\n    returnvalue", 0,
         "0 GetLocal 0\n1 CallMethod 0 disp 1 push\n2 ReturnValue"},
        // Register 0 is written only after the lookup: the lookup may still
        // not take it for the receiver.
        {"a name found in the receiver's scope before register 0 is written",
         "    getlocal_0\n    pushscope\n    findpropstrict f\n    pop\n    getlocal_1\n    setlocal_0\n"
         "    returnvoid",
         0, "0 PushScopeLocal 0\n1 GetScopeObject 0\n2 Pop\n3 GetLocal 1\n4 SetLocal 0\n5 ReturnVoid"},
        {"int arithmetic stored into an int slot",
         "    getlocal_0\n    getlocal_1\n    getlocal_2\n    add\n    setproperty n\n    returnvoid", 0,
         "0 GetTwoLocals 0 1\n1 AddILocal 2\n2 SetSlotNoCoerce 0\n3 ReturnVoid"},
        {"a throw of the receiver", "    getlocal_0\n    throw", 0, "0 GetLocal 0\n1 Throw"},
        {"code after the return", "    getlocal_1\n    returnvalue\n    pop\n    pop", 0, "0 ReturnLocal 1"},
        {"a pop of an empty stack", "    pop\n    returnvoid", 1024},
        {"a push past the maximum stack",
         "    pushnull\n    pushnull\n    pushnull\n    pushnull\n    returnvoid", 1023},
        {"a scope push past the maximum scope",
         "    getlocal_0\n    pushscope\n    getlocal_0\n    pushscope\n    returnvoid", 1017},
        {"a slot of a value of no known class", "    pushnull\n    getslot 1\n    returnvalue", 1051},
        {"a path that falls off the end", "    getlocal_0\n    pop", 1020},
        // The walk's error comes first, though the typed pass would fail earlier.
        {"a pop of an empty stack on a path that falls off the end", "    pop", 1020},
        // The one path that can begin past the code.
        {"a handler whose target lies past the code",
         "start:\n    getlocal_0\n    getproperty g\n    pop\nend:\n    returnvoid\nhandler:\n"
         "    .try start end handler",
         1020},
        // The walk's error comes first, though the typed pass would fail earlier.
        {"a pop of an empty stack before a register out of range", "    pop\n    getlocal 9\n    returnvoid",
         1025},
        {"a return with a value left on the stack and one missing",
         "    getlocal_0\n    getlocal_0\n    add\n    add\n    returnvalue", 1024},
        // Next to them, the full steps.
        {"a branch to the next instruction", "    pushtrue\n    iftrue next\nnext:\n    returnvoid", 0,
         "0 ReturnVoid"},
        {"a handler whose range cannot throw",
         "start:\n    getlocal_0\n    pop\nend:\n    returnvoid\n    pop\n    returnvoid\n    .try start end "
         "end",
         0},
        {"a handler whose range can throw",
         "start:\n    getlocal_0\n    getproperty g\n    pop\nend:\n    returnvoid\nhandler:\n    pop\n    "
         "returnvoid\n    .try start end handler",
         0},
        {"a switch", "    pushbyte 0\n    lookupswitch done (done)\ndone:\n    returnvoid", 0},
    };
    for (const auto& c : cases) {
        for (bool optimize : {true, false}) {
            std::string outcomes[2];
            for (VerifyPath path : {VerifyPath::Direct, VerifyPath::Reference}) {
                run([&](Activation& act) {
                    load_libraries(act);
                    auto r = verify_owned(act, class_a(c.body), "A", optimize, {1, false}, {}, path);
                    outcomes[path == VerifyPath::Direct ? 0 : 1] = outcome(r);
                    if (path != VerifyPath::Direct) return;
                    if (c.error) {
                        EXPECT_TRUE(outcome(r).starts_with("error VerifyError " + std::to_string(c.error)))
                            << c.what << ": " << outcome(r);
                        return;
                    }
                    ASSERT_TRUE(r) << c.what << ": " << outcome(r);
                    if (optimize && c.optimized)
                        EXPECT_EQ(normalized(listing(*r)), normalized(c.optimized)) << c.what << "\n"
                                                                                    << listing(*r);
                });
            }
            EXPECT_EQ(outcomes[0], outcomes[1]) << c.what << (optimize ? "" : " (optimizer off)");
        }
    }
}

// Loops whose head is walked again once the body's end merges a new value
// of register 3 into it: where the head names no register so changed, only
// that register goes on to the blocks the head delivers to, which must
// still see it (the exit reads it as an A, and takes its slot in line).
// Where the head first writes it (stores, kills or steps it), the blocks
// the head delivers to before the write see the new value, and those after
// it only what was written (a null: no slot read in line). Where the head
// reads it, a stack value changed, the register is past the first 63, a
// handler takes the head's state or a second head comes after the first,
// the outcome is what the plain steps give too.
TEST_F(Avm2Test, BlocksWalkedAgainVerifyAlikeBothWays) {
    struct Loop {
        const char* what;
        std::string body;
        // How many ops of the optimized listing read a slot in line
        // (`GetSlot`, `GetLocalSlot`).
        size_t slot_reads;
        int locals = 4;
    };
    const std::string start =
        "    pushnull\n    setlocal_3\n    jump head\nbody:\n    label\n    getlocal_0\n"
        "    setlocal_3\n";
    const std::string exit = "exit:\n    getlocal_3\n    getproperty n\n    returnvalue";
    const Loop cases[] = {
        {"a head that names no register",
         start + "head:\n    getlocal_1\n    iffalse exit\n    jump body\n" + exit, 1},
        {"a head that reads the register",
         start +
             "head:\n    getlocal_3\n    getproperty n\n    pop\n    getlocal_1\n    iffalse exit\n"
             "    jump body\n" +
             exit,
         2},
        // (After the branch to the exit.)
        {"a head that writes the register",
         start + "head:\n    getlocal_1\n    iffalse exit\n    pushnull\n    setlocal_3\n    jump body\n" +
             exit,
         1},
        {"a head that steps the register",
         start + "head:\n    getlocal_1\n    iffalse exit\n    inclocal_i 3\n    jump body\n" + exit, 1},
        {"a head that writes the register before its branch",
         start + "head:\n    pushnull\n    setlocal_3\n    getlocal_1\n    iffalse exit\n    jump body\n" +
             exit,
         0},
        {"a head that kills the register before its branch",
         start + "head:\n    kill 3\n    getlocal_1\n    iffalse exit\n    jump body\n" + exit, 0},
        {"a head that writes the register, then reads it",
         start +
             "head:\n    getlocal_0\n    setlocal_3\n    getlocal_3\n    getproperty n\n    pop\n"
             "    getlocal_1\n    iffalse exit\n    jump body\n" +
             exit,
         2},
        // The handler takes the register as the entry has it from the add
        // before the write (an A), and as written from the loop's jump back.
        {"a head in a handler's range that writes the register",
         start +
             "head:\n    getlocal_1\n    getlocal_2\n    add\n    pop\n    pushnull\n    setlocal_3\n"
             "    getlocal_1\n    iffalse exit\n    jump body\nend:\n" +
             exit +
             "\nhandler:\n    pop\n    getlocal_3\n    getproperty n\n    returnvalue\n"
             "    .try head end handler",
         1},
        // The step's own handler edge takes the state before it: the entry's A.
        {"a head whose step is all a handler's range",
         start + "head:\n    getlocal_1\n    iffalse exit\nstep:\n    inclocal 3\nstepped:\n    jump body\n" +
             exit +
             "\nhandler:\n    pop\n    getlocal_3\n    getproperty n\n    returnvalue\n"
             "    .try step stepped handler",
         2},
        {"a head entered with a new stack value",
         "    pushnull\n    jump head\nbody:\n    label\n    pop\n    getlocal_0\nhead:\n    getlocal_1\n"
         "    iffalse exit\n    jump body\nexit:\n    getproperty n\n    returnvalue",
         1},
        {"a register past the first 63",
         "    pushnull\n    setlocal 64\n    jump head\nbody:\n    label\n    getlocal_0\n    setlocal 64\n"
         "head:\n    getlocal_1\n    iffalse exit\n    jump body\nexit:\n    getlocal 64\n    getproperty n\n"
         "    returnvalue",
         1, 70},
        {"a head in a handler's range",
         start + "head:\n    getlocal_1\n    getlocal_2\n    add\n    iffalse exit\n    jump body\nend:\n" +
             exit +
             "\nhandler:\n    pop\n    getlocal_3\n    getproperty n\n    returnvalue\n"
             "    .try head end handler",
         2},
        {"two heads in a row",
         start +
             "head:\n    getlocal_1\n    iffalse second\n    jump body\nsecond:\n    getlocal_2\n"
             "    iffalse exit\n    jump body\n" +
             exit,
         1},
    };
    for (const auto& c : cases) {
        std::string text = class_a(c.body);
        text.replace(text.find("locals=4"), 8, "locals=" + std::to_string(c.locals));
        for (bool optimize : {true, false}) {
            std::string outcomes[2];
            for (VerifyPath path : {VerifyPath::Direct, VerifyPath::Reference}) {
                run([&](Activation& act) {
                    load_libraries(act);
                    auto r = verify_owned(act, text, "A", optimize, {1, false}, {}, path);
                    outcomes[path == VerifyPath::Direct ? 0 : 1] = outcome(r);
                    ASSERT_TRUE(r) << c.what << ": " << outcome(r);
                    if (!optimize || path != VerifyPath::Direct) return;
                    size_t reads = 0;
                    for (const Op& op : r->ops)
                        reads += op.kind() == OpKind::GetSlot || op.kind() == OpKind::GetLocalSlot;
                    EXPECT_EQ(reads, c.slot_reads) << c.what << "\n" << listing(*r);
                });
            }
            EXPECT_EQ(outcomes[0], outcomes[1]) << c.what << (optimize ? "" : " (optimizer off)");
        }
    }
}

// Each op kind the typed pass takes in line (straight from the op before it
// to its own steps) against the general steps that every op takes on the
// plain path: the value it leaves is shown by what the ops after it become
// (each coercion that the value makes a nop, the scope push that it makes
// not null, the branch that it decides), with the optimizer on and off, in a
// body without handlers and in one whose handler covers it all (where only
// the ops that cannot throw are taken in line).
TEST_F(Avm2Test, OpsTakenInLineLeaveWhatThePlainStepsLeave) {
    const char* const fragments[] = {
        "getlocal_1",
        "getlocal_1\n    nop",
        "getlocal_1\n    debugline 3",
        "getlocal_1\n    timestamp",
        "getlocal_1\n    getlocal_3\n    pop",
        "getlocal_1\n    setlocal_3\n    getlocal_3",
        "kill 1\n    getlocal_1",
        "inclocal 1\n    getlocal_1",
        "declocal 1\n    getlocal_1",
        "inclocal_i 3\n    getlocal_3",
        "declocal_i 3\n    getlocal_3",
        "pushbyte 3",
        "pushint -5",
        "pushuint 7",
        "pushdouble 1.5",
        "pushtrue",
        "pushfalse",
        "pushnull",
        "pushundefined",
        "pushstring \"a\"",
        "getlocal_1\n    pushtrue\n    dup\n    pop\n    swap\n    pop",
        "pushtrue\n    getlocal_1\n    swap\n    pop",
        "getlocal_1\n    convert_o",
        "getlocal_1\n    coerce_a",
        "getlocal_1\n    checkfilter",
        "getlocal_1\n    convert_s",
        "getlocal_1\n    esc_xattr",
        "getlocal_1\n    esc_xelem",
        "getlocal_1\n    typeof",
        "getlocal_3\n    coerce_i",
        "pushdouble 1.5\n    coerce_i",
        "getlocal_1\n    coerce_u",
        "getlocal_1\n    coerce_d",
        "pushnull\n    coerce_s",
        "getlocal_1\n    coerce_s",
        "pushtrue\n    coerce_b",
        "getlocal_1\n    coerce_b",
        "getlocal_1\n    coerce_o",
        "getlocal_0\n    coerce A",
        "pushnull\n    coerce A",
        "getlocal_1\n    coerce int",
        "getlocal_0\n    astype A",
        "pushnull\n    astype A",
        "getlocal_0\n    istype A",
        "getlocal_1\n    getlocal_2\n    add_i",
        "getlocal_1\n    getlocal_2\n    subtract_i",
        "getlocal_1\n    getlocal_2\n    multiply_i",
        "getlocal_1\n    getlocal_2\n    lshift",
        "getlocal_1\n    getlocal_2\n    rshift",
        "getlocal_1\n    getlocal_2\n    urshift",
        "getlocal_1\n    getlocal_2\n    bitand",
        "getlocal_1\n    getlocal_2\n    bitor",
        "getlocal_1\n    getlocal_2\n    bitxor",
        "getlocal_1\n    getlocal_2\n    multiply",
        "getlocal_1\n    getlocal_2\n    modulo",
        "getlocal_1\n    getlocal_2\n    divide",
        "getlocal_1\n    getlocal_2\n    add",
        "getlocal_3\n    pushstring \"a\"\n    add",
        "getlocal_3\n    getlocal_3\n    add",
        "getlocal_1\n    getlocal_2\n    subtract",
        "getlocal_1\n    getlocal_2\n    equals",
        "getlocal_1\n    getlocal_2\n    strictequals",
        "getlocal_1\n    getlocal_2\n    lessthan",
        "getlocal_1\n    getlocal_2\n    lessequals",
        "getlocal_1\n    getlocal_2\n    greaterthan",
        "getlocal_1\n    getlocal_2\n    greaterequals",
        "getlocal_3\n    increment_i",
        "getlocal_3\n    decrement_i",
        "getlocal_3\n    negate_i",
        "getlocal_3\n    bitnot",
        "getlocal_1\n    increment",
        "getlocal_1\n    decrement",
        "getlocal_1\n    negate",
        "getlocal_1\n    not",
        "getlocal_0\n    pushscope\n    getscopeobject 0\n    popscope",
        "getlocal_0\n    pushwith\n    getscopeobject 0\n    popscope",
        "getlocal_0\n    pushscope\n    findpropstrict f\n    popscope",
        "getlocal_0\n    pushscope\n    findproperty k\n    popscope",
        "getlocal_0\n    getproperty n",
        "getlocal_0\n    getproperty g",
        "getlocal_3\n    getproperty u",
        "getlocal_0\n    callproperty f 0",
        "getlocal_0\n    callproplex f 0",
        "getlocal_3\n    callproperty f 0",
        "getlocal_0\n    callpropvoid f 0\n    getlocal_1",
        "getlocal_3\n    callpropvoid f 0\n    getlocal_1",
        "getlocal_0\n    getlocal_1\n    setproperty n\n    getlocal_1",
        "getlocal_0\n    getlocal_2\n    setproperty n\n    getlocal_2",
        "getlocal_0\n    getlocal_2\n    initproperty u\n    getlocal_2",
        "getlocal_0\n    getlocal_1\n    initproperty c\n    getlocal_1",
        "getlocal_0\n    getlocal_1\n    setproperty c\n    getlocal_1",
        "getlocal_3\n    getlocal_1\n    setproperty n\n    getlocal_1",
        "getlocal_0\n    constructprop f 0",
        "getlocal_3\n    pushbyte 1\n    constructprop k 1",
        "newobject 0",
        "pushstring \"k\"\n    pushbyte 1\n    newobject 1",
        "pushbyte 1\n    newarray 1",
        "getlocal_1\n    iffalse next\nnext:\n    getlocal_2",
        "pushtrue\n    iftrue next\nnext:\n    getlocal_3",
        "jump next\nnext:\n    getlocal_1",
    };
    // What the ops after a fragment make of the value it leaves.
    const std::string probe =
        "\n    dup\n    coerce_i\n    pop\n    dup\n    coerce_u\n    pop\n    dup\n    coerce_d\n    pop\n"
        "    dup\n    coerce_s\n    pop\n    dup\n    coerce_b\n    pop\n    dup\n    pushscope\n"
        "    iftrue done\ndone:\n";
    for (const char* fragment : fragments) {
        for (bool handler : {false, true}) {
            const std::string body = handler ? "start:\n    " + std::string(fragment) + probe +
                                                   "end:\n    returnvoid\nhandler:\n    pop\n    "
                                                   "returnvoid\n    .try start end handler"
                                             : "    " + std::string(fragment) + probe + "    returnvoid";
            for (bool optimize : {true, false}) {
                std::string outcomes[2];
                for (VerifyPath path : {VerifyPath::Direct, VerifyPath::Reference}) {
                    run([&](Activation& act) {
                        load_libraries(act);
                        auto r = verify_owned(act, class_a(body), "A", optimize, {1, false}, {}, path);
                        outcomes[path == VerifyPath::Direct ? 0 : 1] = outcome(r);
                        EXPECT_TRUE(r) << fragment << ": " << outcome(r);
                    });
                }
                EXPECT_EQ(outcomes[0], outcomes[1]) << fragment << (handler ? " (in a handler's range)" : "")
                                                    << (optimize ? "" : " (optimizer off)");
            }
        }
    }
}

}  // namespace
}  // namespace vindle::avm2

namespace vindle::avm2 {
namespace {

// The join of the merge lattice and the type matches, over the stand-in
// library's classes.
TEST_F(Avm2Test, TheMergeLatticeAndTypeMatches) {
    run([&](Activation& act) {
        load_libraries(act);
        using optimizer::OptValue;
        auto cls = [&](const char* name, const char* ns = "") -> gc::Gc<ClassData> {
            Namespace n =
                *ns ? Namespace::package(act.gc(), act.strings().intern_static(ns), ApiVersion::AllVersions)
                    : act.avm2().namespaces.public_all();
            auto c = Domain::get_class_inner(
                act.avm2().playerglobals_domain,
                Multiname::new_qname(n, AvmString(act.strings().intern_static(name))));
            EXPECT_TRUE(c) << name;
            return c;
        };
        auto int_ = cls("int"), uint = cls("uint"), number = cls("Number"), object = cls("Object");
        auto string = cls("String"), array = cls("Array");
        auto dispatcher = cls("EventDispatcher", "flash.events"),
             display = cls("DisplayObject", "flash.display");
        auto error = cls("Error");
        auto v = [](gc::Gc<ClassData> c) { return OptValue::of_class(c); };
        auto fits = [](gc::Gc<ClassData> c, bool i, bool u) {
            OptValue x = OptValue::of_class(c);
            x.fits_int = i;
            x.fits_uint = u;
            return x;
        };
        OptValue null = OptValue::null_constant();

        struct Join {
            OptValue a, b;
            gc::Gc<ClassData> cls;
        };
        const Join joins[] = {
            {v(int_), v(int_), int_},
            {v(int_), v(uint), number},
            {v(uint), v(number), number},
            {v(display), v(dispatcher), dispatcher},
            {v(dispatcher), v(display), dispatcher},
            {v(display), v(error), object},
            {v(int_), v(string), object},
            {null, v(string), string},
            {v(array), null, array},
            {null, v(int_), {}},
            {v(int_), OptValue::any(), {}},
        };
        for (const auto& j : joins) {
            OptValue m = j.a.merged_with(j.b, number);
            EXPECT_EQ(m.cls, j.cls) << (j.a.cls ? debug_string(*j.a.cls) : "none") << " with "
                                    << (j.b.cls ? debug_string(*j.b.cls) : "none");
        }
        // The flags and the known value stay only when both sides have them.
        OptValue t = v(cls("Boolean"));
        t.known = OptValue::KNOWN_TRUE;
        OptValue f = t;
        f.known = OptValue::KNOWN_FALSE;
        EXPECT_EQ(t.merged_with(t, number).known, OptValue::KNOWN_TRUE);
        EXPECT_EQ(t.merged_with(f, number).known, OptValue::UNKNOWN);
        EXPECT_TRUE(fits(int_, true, true).merged_with(fits(int_, true, false), number).fits_int);
        EXPECT_FALSE(fits(int_, true, true).merged_with(fits(int_, true, false), number).fits_uint);
        EXPECT_FALSE(OptValue::of_class_not_null(string).merged_with(v(string), number).not_null);

        // Two values are equal only when every part is: a merge that sees a
        // change as none keeps a state that is not the join.
        OptValue base = v(string);
        auto with = [&](auto change) {
            OptValue x = base;
            change(x);
            return x;
        };
        const OptValue differing[] = {
            v(array),
            OptValue::any(),
            with([](OptValue& x) { x.known = OptValue::KNOWN_NULL; }),
            with([](OptValue& x) { x.fits_int = true; }),
            with([](OptValue& x) { x.fits_uint = true; }),
            with([](OptValue& x) { x.not_null = true; }),
            with([](OptValue& x) { x.unproven = true; }),
        };
        EXPECT_TRUE(base == v(string));
        EXPECT_TRUE(base.merged_with(v(string), number) == base);
        for (size_t k = 0; k < std::size(differing); ++k) {
            EXPECT_FALSE(base == differing[k]) << k;
            EXPECT_FALSE(differing[k] == base) << k;
            EXPECT_TRUE(differing[k] == OptValue(differing[k])) << k;
        }
        // A state merge joins every value that differs from the one held, in
        // any part and at any place, and says whether one changed.
        auto state_with = [&](const OptValue& at) {
            optimizer::AbstractState s;
            s.locals.assign(4, base);
            s.locals[2] = at;
            s.stack.assign(2, base);
            s.stack[1] = at;
            s.stack_limit = 2;
            s.scope.assign(2, optimizer::ScopeValue{base, false});
            s.scope[1].value = at;
            s.scope_limit = 2;
            return s;
        };
        for (size_t k = 0; k < std::size(differing); ++k) {
            for (bool held_first : {true, false}) {
                const OptValue& held = held_first ? differing[k] : base;
                const OptValue& incoming = held_first ? base : differing[k];
                const OptValue joined = held.merged_with(incoming, number);
                optimizer::AbstractState s = state_with(held);
                auto changed = s.merge_with(state_with(incoming), act, number);
                ASSERT_TRUE(changed) << k;
                const std::string what = std::to_string(k) + (held_first ? " held" : " coming in");
                EXPECT_EQ(*changed, !(joined == held)) << what;
                EXPECT_TRUE(s.locals[2] == joined) << what;
                EXPECT_TRUE(s.stack[1] == joined) << what;
                EXPECT_TRUE(s.scope[1].value == joined) << what;
                EXPECT_TRUE(s.locals[0] == base && s.locals[3] == base && s.stack[0] == base &&
                            s.scope[0].value == base)
                    << what;
            }
        }

        // A block a switch enters from several cases takes the switch's
        // state once: that rests on the join of a value with what it was
        // just joined with being that join, and of a value with itself
        // being that value.
        std::vector<OptValue> values;
        for (gc::Gc<ClassData> c : {gc::Gc<ClassData>(), int_, uint, number, cls("Boolean"), cls("void"),
                                    object, string, array, dispatcher, display, error}) {
            for (uint8_t known : {OptValue::UNKNOWN, OptValue::KNOWN_TRUE, OptValue::KNOWN_NULL}) {
                for (int flags = 0; flags < 16; flags += 5) {
                    OptValue x = v(c);
                    x.known = known;
                    x.fits_int = flags & 1;
                    x.fits_uint = flags & 2;
                    x.not_null = flags & 4;
                    x.unproven = flags & 8;
                    values.push_back(x);
                }
            }
        }
        for (const OptValue& a : values) {
            EXPECT_TRUE(a.merged_with(a, number) == a);
            for (const OptValue& b : values) {
                const OptValue joined = a.merged_with(b, number);
                EXPECT_TRUE(joined.merged_with(b, number) == joined)
                    << (a.cls ? debug_string(*a.cls) : "none") << " " << int(a.known) << " with "
                    << (b.cls ? debug_string(*b.cls) : "none") << " " << int(b.known);
            }
        }
        // A value that a join holds stays held by every join after it: where
        // `a` holds `b` (their join is `a`), so does `a`'s join with any `c`.
        // (A block walked again delivers a state merged into its targets
        // before: only what changed in it can change them.) Of the values the
        // pass makes: a known null is of no class.
        std::vector<OptValue> made;
        for (const OptValue& a : values)
            if (!(a.is_null() && a.cls)) made.push_back(a);
        for (const OptValue& a : made) {
            for (const OptValue& b : made) {
                if (!(a.merged_with(b, number) == a)) continue;
                for (const OptValue& c : made) {
                    const OptValue later = a.merged_with(c, number);
                    EXPECT_TRUE(later.merged_with(b, number) == later)
                        << (a.cls ? debug_string(*a.cls) : "none") << " " << int(a.known) << " holding "
                        << (b.cls ? debug_string(*b.cls) : "none") << " " << int(b.known) << ", with "
                        << (c.cls ? debug_string(*c.cls) : "none") << " " << int(c.known);
                }
            }
        }
        // A state merge joins each pair of those values (class, known value
        // and every flag in each combination) as `merged_with` does, and
        // tells a change where the join is not the value held.
        for (const OptValue& a : values) {
            for (const OptValue& b : values) {
                const OptValue joined = a.merged_with(b, number);
                optimizer::AbstractState held = state_with(a);
                auto changed = held.merge_with(state_with(b), act, number);
                ASSERT_TRUE(changed);
                EXPECT_EQ(*changed, !(joined == a))
                    << (a.cls ? debug_string(*a.cls) : "none") << " " << int(a.known) << " with "
                    << (b.cls ? debug_string(*b.cls) : "none") << " " << int(b.known);
                EXPECT_TRUE(held.locals[2] == joined && held.stack[1] == joined &&
                            held.scope[1].value == joined)
                    << (a.cls ? debug_string(*a.cls) : "none") << " " << int(a.known) << " with "
                    << (b.cls ? debug_string(*b.cls) : "none") << " " << int(b.known);
            }
        }

        struct Match {
            OptValue value;
            gc::Gc<ClassData> type;
            bool matches;
        };
        const Match matches[] = {
            {v(display), {}, true},
            {OptValue::any(), {}, true},
            {v(display), dispatcher, true},
            {v(dispatcher), display, false},
            {v(int_), number, true},
            {v(uint), number, true},
            {v(number), int_, false},
            {fits(number, true, false), int_, true},
            {fits(number, true, false), uint, false},
            {fits(number, false, true), uint, true},
            {null, string, true},
            {null, int_, false},
            {null, number, false},
            {OptValue::any(), object, false},
        };
        for (const auto& m : matches)
            EXPECT_EQ(m.value.matches_type(m.type.get()), m.matches)
                << (m.value.cls ? debug_string(*m.value.cls) : "none") << " as "
                << (m.type ? debug_string(*m.type) : "any");
    });
}

// A state merge compares many values at once: on registers and stacks of
// every length around those steps, with one or two values coming in
// different at every pair of places (where the join differs from both sides,
// so that a value merged just now differs again when looked at once more,
// or equals the one held), each of them is joined and no other is touched.
TEST_F(Avm2Test, AStateMergeJoinsEveryValueThatDiffers) {
    run([&](Activation& act) {
        load_libraries(act);
        using optimizer::OptValue;
        auto cls = [&](const char* name) {
            auto c =
                Domain::get_class_inner(act.avm2().playerglobals_domain,
                                        Multiname::new_qname(act.avm2().namespaces.public_all(),
                                                             AvmString(act.strings().intern_static(name))));
            EXPECT_TRUE(c) << name;
            return c;
        };
        const auto number = cls("Number");
        const OptValue base = OptValue::of_class(cls("String"));
        struct Case {
            const char* what;
            OptValue held, incoming;
        };
        const Case cases[] = {
            {"a class joined to a common one", base, OptValue::of_class(cls("Array"))},
            {"a value with no class kept", OptValue::any(), base},
        };
        size_t runs = 0;
        for (const Case& c : cases) {
            const OptValue joined = c.held.merged_with(c.incoming, number);
            const bool changes = !(joined == c.held);
            for (size_t n = 1; n <= 11; ++n) {
                for (size_t p = 0; p < n; ++p) {
                    for (size_t q = p; q < n; ++q) {
                        for (bool in_stack : {false, true}) {
                            optimizer::AbstractState held, incoming;
                            for (optimizer::AbstractState* st : {&held, &incoming}) {
                                st->locals.assign(in_stack ? 3 : n, base);
                                st->stack.assign(in_stack ? n : 1, base);
                                st->stack_limit = static_cast<uint32_t>(n);
                            }
                            auto& h = in_stack ? held.stack : held.locals;
                            auto& i = in_stack ? incoming.stack : incoming.locals;
                            h[p] = h[q] = c.held;
                            i[p] = i[q] = c.incoming;
                            auto changed = held.merge_with(incoming, act, number);
                            const std::string where = std::string(c.what) + ", " + std::to_string(n) +
                                                      (in_stack ? " stack" : " registers") + " at " +
                                                      std::to_string(p) + " and " + std::to_string(q);
                            ASSERT_TRUE(changed) << where;
                            EXPECT_EQ(*changed, changes) << where;
                            for (size_t k = 0; k < n; ++k)
                                EXPECT_TRUE(h[k] == (k == p || k == q ? joined : base)) << where << ": " << k;
                            auto& other = in_stack ? held.locals : held.stack;
                            for (const OptValue& o : other) EXPECT_TRUE(o == base) << where;
                            ++runs;
                        }
                    }
                }
            }
        }
        EXPECT_EQ(runs, size_t{2 * 2 * 286});
    });
}

// The string of a local over the globals of a script (`String(x)`, once the
// type-aware pass made it `ConvertSSwapPop`) is the local's string alone when
// the script was initialized as the body was verified, so that reading its
// globals does nothing; of a script not initialized yet, of a value that is
// not a local, or with control entering at the local, the globals stay read.
TEST_F(Avm2Test, TheStringOfALocalLeavesTheGlobalsOfAnInitializedScriptUnread) {
    run([&](Activation& act) {
        gc::Gc<ScriptData> ready = act.gc().alloc<ScriptData>();
        ready->initialized = true;
        gc::Gc<ScriptData> pending = act.gc().alloc<ScriptData>();
        struct Case {
            const char* what;
            gc::Gc<ScriptData> script;
            Op value;
            bool entered_at_value;
            bool joined;
        };
        const Case cases[] = {
            {"a local, the script initialized", ready, Op::with_n(OpKind::GetLocal, 2), false, true},
            {"a local, the script not initialized", pending, Op::with_n(OpKind::GetLocal, 2), false, false},
            {"a constant", ready, Op::with_i32(OpKind::PushInt, 7), false, false},
            {"control entering at the local", ready, Op::with_n(OpKind::GetLocal, 2), true, false},
        };
        for (const Case& c : cases) {
            const std::vector<Op> ops = {Op::with_script(OpKind::GetScriptGlobals, c.script), c.value,
                                         Op(OpKind::ConvertSSwapPop),
                                         Op::with_class(OpKind::ReturnValue, nullptr)};
            std::vector<uint8_t> entered(ops.size(), 0);
            if (c.entered_at_value) entered[1] = 1;
            std::vector<Op> out = ops;
            optimizer::peephole_pairs_and_triples(out, entered, true);
            std::vector<Op> want = ops;
            // (The local's string then returned is one op, in the
            // conversion's place.)
            if (c.joined) want = {Op(), Op(), Op::with_n(OpKind::ReturnLocalString, 2), Op()};
            EXPECT_EQ(disassemble(out), disassemble(want)) << c.what;
        }
    });
}

// The joins whose rules look back past the pair they close (to the op before
// it, or two before it), in whole bodies verified both ways with the
// optimizer on and off: the one walk of the pairs and triples against the
// pairs and then the triples. Each row marks with `|` the places between the
// ops its join takes, and is verified as it is, then at each place with each
// op that does nothing put there, with control entering there (a jump from a
// path that runs the ops before it again), and with control entering at an op
// that does nothing there. Straight through, the join is made; with control
// entering, it is not.
TEST_F(Avm2Test, JoinsThatLookBackPastTheirPairVerifyAlikeBothWays) {
    struct LookBack {
        const char* what;
        const char* code;    // the ops, `|` at each place between the join's ops
        const char* joined;  // the op the join makes
        bool typed = false;  // the join asks a value's type (which coerce_a loses)
        const char* head = ".method m params=(#0,#0,#0)\n.body m max_stack=4 locals=5 max_scope=2\n";
    };
    const char* done = "    iftrue done\n    returnvoid\ndone:\n    returnvoid\n";
    const LookBack rows[] = {
        {"the string of a local returned", "    getlocal_1\n|    convert_s\n|    returnvalue\n",
         "ReturnLocalString"},
        {"a local against an int, at most", "    getlocal_1\n|    pushbyte 3\n|    lessequals\n|",
         "IfCompareLocalInt"},
        {"the type name of a local stored", "    getlocal_1\n|    typeof\n|    setlocal 4\n    returnvoid\n",
         "TypeOfLocal"},
        {"a string added, kept and stored",
         "    getlocal_1\n    pushstring \"a\"\n|    add\n|    dup\n|    setlocal 4\n    returnvalue\n",
         "AddStringStoreLocal"},
        {"a string added to a local",
         "    getlocal_1\n|    pushstring \"a\"\n|    add\n|    setlocal_1\n    returnvoid\n",
         "AddStringToLocal"},
        {"a local compared with a string",
         "    getlocal_1\n|    pushstring \"a\"\n|    equals\n    iftrue done\n    returnvoid\ndone:\n    "
         "returnvoid\n",
         "LocalEqualsString"},
        {"two int locals compared", "    getlocal_1\n|    getlocal_2\n|    lessthan\n|", "IfCompareLocals",
         true, ".method m params=(int,int,#0)\n.body m max_stack=4 locals=5 max_scope=2\n"},
        {"a local stored into a slot of the activation",
         "    getscopeobject 1\n|    getlocal_1\n|    setslot 1\n    returnvoid\n", "SetScopeSlotLocal", true,
         ".method m params=(#0,#0,#0) flags=0x02\n.body m max_stack=4 locals=5 max_scope=3\n"
         "    trait slot x id=1\n    getlocal_0\n    pushscope\n    newactivation\n    pushscope\n"},
    };
    const char* header = ".ns pub package \"\"\n.mn int qname pub \"int\"\n.mn x qname pub \"x\"\n";
    run([&](Activation& act) {
        load_libraries(act);
        for (const LookBack& row : rows) {
            // The ops between the places (a row ending at a place ends in a
            // branch on what it left).
            std::vector<std::string> parts = {""};
            for (const char* c = row.code; *c; ++c)
                if (*c == '|')
                    parts.emplace_back();
                else
                    parts.back() += *c;
            if (parts.back().empty()) parts.back() = done;
            // (Register 3 chooses the path where control enters.)
            const std::vector<testing::LookBackVariant> variants = testing::look_back_variants(
                parts, "getlocal_3",
                [&](std::string_view op, size_t) { return row.typed && op == "coerce_a"; });
            for (const testing::LookBackVariant& v : variants) {
                for (bool optimize : {true, false}) {
                    act.avm2().optimizer_enabled = optimize;
                    const std::string text = header + std::string(row.head) + v.code + ".end\n";
                    const std::string where =
                        row.what + (", " + v.what) + (optimize ? "" : " (optimizer off)");
                    const std::string direct = outcome(verify_text(act, text));
                    const std::string plain =
                        outcome(verify_text(act, text, {}, nullptr, VerifyPath::Reference));
                    EXPECT_EQ(direct, plain) << where << ":\n" << v.code;
                    if (optimize) {
                        EXPECT_EQ(direct.find(row.joined) != std::string::npos, v.joins) << where << ":\n"
                                                                                         << direct;
                    }
                }
            }
        }
        act.avm2().optimizer_enabled = true;
    });
}

// The walk of the pairs and triples, which asks of each pair of kinds
// whether a rule may join them before trying the rules, against the pairs
// and then the triples: every list of two and three ops of the kinds the
// rules name (and a few they do not), after a load and a push that a triple
// or a longer rule may take too, with the general compares on and off, and
// with control entering at none of the ops or at one of the last three.
TEST(PeepholePairs, OneWalkJoinsWhatThePairsAndTriplesJoin) {
    const gc::Gc<common::AvmStringRepr> no_string;
    const Op alphabet[] = {
        Op::with_n(OpKind::GetLocal, 1),
        Op::with_n(OpKind::SetLocal, 1),
        Op::with_n(OpKind::SetLocal, 2),
        Op::with_i32(OpKind::PushInt, 5),
        Op::with_n(OpKind::PushUint, 6),
        Op::with_f64(OpKind::PushDouble, 1.5),
        Op(OpKind::PushTrue),
        Op(OpKind::PushNull),
        Op(OpKind::PushUndefined),
        Op::with_string(OpKind::PushString, no_string),
        Op::with_string(OpKind::AddString, no_string),
        Op(OpKind::Dup),
        Op(OpKind::Pop),
        Op::with_word(OpKind::PopJump, 9),
        Op::with_word(OpKind::IfTrue, 9),
        Op::with_word(OpKind::IfFalse, 9),
        Op(OpKind::Not),
        Op(OpKind::CoerceB),
        Op(OpKind::CoerceI),
        Op::compare(Comparison::LessThan, true),
        Op::compare(Comparison::GreaterEquals, false),
        Op(OpKind::LessThan),
        Op(OpKind::GreaterEquals),
        Op::both_int(OpKind::Add, true),
        Op::both_int(OpKind::Add, false),
        Op::both_int(OpKind::Subtract, true),
        Op(OpKind::Modulo),
        Op(OpKind::Equals),
        Op::with_word(OpKind::GetSlot, 2),
        Op::with_word(OpKind::SetSlot, 2),
        Op::with_word(OpKind::SetSlotI, 2),
        Op::with_word(OpKind::SetSlotNoCoerce, 2),
        Op::with_word(OpKind::GetOuterScope, 1),
        Op::with_word(OpKind::GetScopeObject, 1),
        Op::not_null(OpKind::PushScope, true),
        Op::with_class(OpKind::NewActivation, nullptr),
        Op::with_class(OpKind::ReturnValue, nullptr),
        Op(OpKind::Li8),
        Op(OpKind::Si32),
        Op(OpKind::Nop),
        Op(OpKind::Swap),
        Op(OpKind::ConvertSSwapPop),
    };
    auto bytes = [](const std::vector<Op>& ops) {
        std::string out(ops.size() * sizeof(Op), '\0');
        if (!ops.empty()) std::memcpy(out.data(), ops.data(), out.size());
        return out;
    };
    size_t joined = 0;
    for (bool general : {true, false}) {
        for (const Op& a : alphabet) {
            for (const Op& b : alphabet) {
                for (size_t c = 0; c <= std::size(alphabet); ++c) {
                    std::vector<Op> ops = {Op::with_n(OpKind::GetLocal, 3), Op::with_i32(OpKind::PushInt, 7),
                                           a, b};
                    if (c < std::size(alphabet)) ops.push_back(alphabet[c]);
                    // (0 for none: no list enters at its first op.)
                    for (size_t at : {size_t{0}, size_t{2}, size_t{3}, size_t{4}}) {
                        if (at >= ops.size()) continue;
                        std::vector<uint8_t> entered(ops.size(), 0);
                        if (at > 0) entered[at] = 1;
                        std::vector<Op> plain = ops;
                        const optimizer::PairsSeen seen = optimizer::peephole_pairs(plain, entered, general);
                        if (seen.compare_branch) optimizer::peephole_triples(plain, entered);
                        std::vector<Op> one = ops;
                        const optimizer::PairsSeen one_seen =
                            optimizer::peephole_pairs_and_triples(one, entered, general);
                        ASSERT_EQ(bytes(one), bytes(plain))
                            << "from\n"
                            << disassemble(ops) << (general ? "" : "(general compares off)")
                            << (at > 0 ? " entered at " + std::to_string(at) : "");
                        EXPECT_EQ(one_seen.compare_branch, seen.compare_branch) << disassemble(ops);
                        EXPECT_EQ(one_seen.constant_stores.count, seen.constant_stores.count)
                            << disassemble(ops);
                        if (at == 0) joined += bytes(plain) != bytes(ops);
                    }
                }
            }
        }
    }
    EXPECT_GT(joined, 20000u);
}

// A `NewActivation` of the one kept activation goes with the ops that take
// its value when nothing can read it: popped at once, or stored (and popped)
// into a register no other op names. Where another op names the register (to
// read or write it, in any of the layouts that hold one), control enters
// after the `NewActivation`, the activation is not the kept one, or its value
// goes elsewhere, every op stays.
TEST(UnseenActivations, GoWhereNothingCanReadThem) {
    Op kept = Op::with_class(OpKind::NewActivation, nullptr);
    kept.set_shares_activation();
    const Op fresh = Op::with_class(OpKind::NewActivation, nullptr);
    const Op store = Op::with_n(OpKind::StoreLocal, 2);
    const Op pop = Op(OpKind::Pop);
    const Op end = Op::with_class(OpKind::ReturnVoid, nullptr);
    struct ActivationCase {
        const char* what;
        std::vector<Op> ops;
        std::vector<size_t> entered;
        bool dropped;
    };
    auto with = [&](Op other) { return std::vector<Op>{kept, Op(), store, pop, other, end}; };
    const ActivationCase cases[] = {
        {"stored and popped", {kept, Op(), store, pop, end}, {}, true},
        {"popped", {kept, pop, end}, {}, true},
        {"set", {kept, Op::with_n(OpKind::SetLocal, 2), end}, {}, true},
        {"control entering at it", {kept, store, pop, end}, {0}, true},
        {"another register read", with(Op::with_n(OpKind::GetLocal, 3)), {}, true},
        {"not the kept one", {fresh, store, pop, end}, {}, false},
        {"control entering at the store", {kept, store, pop, end}, {1}, false},
        {"control entering at the pop", {kept, store, pop, end}, {2}, false},
        {"control entering between", {kept, Op(), store, pop, end}, {1}, false},
        {"stored, not popped", {kept, store, end}, {}, false},
        {"stored, then something else", {kept, store, Op(OpKind::Swap), pop, end}, {}, false},
        {"kept on the stack", {kept, Op::with_n(OpKind::GetLocal, 2), end}, {}, false},
        {"read", with(Op::with_n(OpKind::GetLocal, 2)), {}, false},
        {"written", with(Op::with_n(OpKind::SetLocal, 2)), {}, false},
        {"pushed", with(Op::with_n(OpKind::PushScopeLocal, 2)), {}, false},
        {"first of two", with(Op::reg_reg(OpKind::GetTwoLocals, 2, 1)), {}, false},
        {"second of two", with(Op::reg_reg(OpKind::GetTwoLocals, 1, 2)), {}, false},
        {"its slot", with(Op::reg_slot(2, 0)), {}, false},
        {"added to", with(Op::reg_int(OpKind::GetLocalAddIConst, 2, 1)), {}, false},
        {"compared", with(Op::if_compare_local_int(Comparison::LessThan, true, 2, 5, 0, 4)), {}, false},
        {"compared second",
         with(Op::if_compare_locals(Comparison::LessThan, false, true, 1, 2, 0, 4)),
         {},
         false},
        {"iterated", with(Op::reg_reg(OpKind::HasNext2, 1, 2)), {}, false},
        {"set to a constant", with(Op::reg_value(OpKind::SetLocalConst, 2, 0, 0)), {}, false},
    };
    for (const ActivationCase& c : cases) {
        std::vector<uint8_t> entered(c.ops.size(), 0);
        for (size_t e : c.entered) entered[e] = 1;
        std::vector<Op> ops = c.ops;
        optimizer::drop_unseen_activations(ops, entered);
        std::vector<Op> expected = c.ops;
        if (c.dropped)
            for (Op& op : expected)
                if (op.kind() == OpKind::NewActivation || op.kind() == OpKind::StoreLocal ||
                    op.kind() == OpKind::SetLocal || op.kind() == OpKind::Pop)
                    op = Op();
        EXPECT_EQ(disassemble(ops), disassemble(expected)) << c.what;
    }
}

// The one walk of the joins after the pairs, with the nop removal, against
// the passes it stands for, in their order: op lists of loads, pushes, int
// ops that take them, ops looked through, jumps and branches, with control
// entering anywhere besides the targets and handler ranges to renumber. A
// join there takes back ops already kept (a push, a load, or the load that
// paired with the local before it), so the lists hold every order of them.
TEST(LastJoins, OneWalkGivesWhatThePassesGive) {
    const Op alphabet[] = {
        Op::with_n(OpKind::GetLocal, 1),
        Op::with_n(OpKind::GetLocal, 2),
        Op::with_n(OpKind::GetLocal, 3),
        Op::with_i32(OpKind::PushInt, 5),
        Op::with_i32(OpKind::PushInt, -3),
        Op(OpKind::AddI),
        Op(OpKind::SubtractI),
        Op(OpKind::MultiplyI),
        Op(OpKind::IncrementI),
        Op::with_i32(OpKind::AddIConst, 4),
        Op::with_i32(OpKind::SubtractIConst, 9),
        Op(OpKind::Nop),
        Op(OpKind::Nop),
        Op::with_n(OpKind::DebugLine, 7),
        Op(OpKind::CoerceA),
        Op(OpKind::Pop),
        Op::with_n(OpKind::SetLocal, 1),
        Op::with_word(OpKind::Jump, 0),
        Op::with_word(OpKind::PopJump, 0),
        Op::with_word(OpKind::IfTrue, 0),
    };
    auto text = [](const std::vector<Op>& ops, const std::vector<VerifiedException>& exceptions) {
        std::string out;
        for (const Op& op : ops) out += disassemble(op) + "\n";
        for (const auto& e : exceptions)
            out += "try " + std::to_string(e.first) + " " + std::to_string(e.end) + " " +
                   std::to_string(e.target) + "\n";
        return out;
    };
    std::mt19937 random(142);
    optimizer::NopRoom room, plain_room;
    size_t taken_back = 0, removed = 0;
    for (size_t n = 0; n < 20000; ++n) {
        const size_t count = random() % 16;
        std::vector<Op> ops;
        std::vector<uint8_t> entered(count, 0);
        for (size_t i = 0; i < count; ++i) {
            ops.push_back(alphabet[random() % std::size(alphabet)]);
            entered[i] = random() % 7 == 0;
        }
        for (size_t i = 0; i < count; ++i) {
            if (!optimizer::holds_target(ops[i].kind())) continue;
            // Mostly forward, now and then back or to the end.
            size_t t = random() % 4 == 0 ? random() % (count + 1) : i + 1 + random() % (count - i);
            ops[i] = Op::with_word(ops[i].kind(), t);
            if (t < count) entered[t] = 1;
        }
        std::vector<VerifiedException> exceptions;
        for (size_t k = random() % 3; k-- > 0 && count > 0;) {
            VerifiedException e;
            e.first = random() % count;
            e.end = e.first + random() % (count - e.first + 1);
            e.target = random() % count;
            entered[e.target] = 1;
            exceptions.push_back(e);
        }
        const bool dead_code = n % 3 != 0;
        std::vector<Op> plain = ops;
        std::vector<VerifiedException> plain_exceptions = exceptions;
        optimizer::join_constant_operands(plain, entered);
        optimizer::join_local_operands(plain, entered);
        std::vector<Op> operands_joined = plain;
        optimizer::join_local_pairs(plain, entered);
        if (dead_code) optimizer::remove_dead_code(plain, entered);
        optimizer::remove_nops(plain, plain_exceptions, plain_room);
        std::vector<Op> one = ops;
        optimizer::join_operands_and_remove_nops(one, exceptions, entered, dead_code, room);
        std::string from;
        for (size_t i = 0; i < count; ++i) from += (entered[i] ? "> " : "  ") + disassemble(ops[i]) + "\n";
        ASSERT_EQ(text(one, exceptions), text(plain, plain_exceptions))
            << "from\n"
            << from << (dead_code ? "with the dead code" : "");
        // A load joined after it paired, or after a push it stood before.
        for (size_t i = 1; i < count; ++i)
            taken_back += ops[i].kind() == OpKind::GetLocal && operands_joined[i].kind() == OpKind::Nop &&
                          (ops[i - 1].kind() == OpKind::GetLocal || ops[i - 1].kind() == OpKind::PushInt ||
                           (i + 1 < count && ops[i + 1].kind() == OpKind::PushInt));
        removed += plain.size() < ops.size();
    }
    EXPECT_GT(taken_back, 300u);
    EXPECT_GT(removed, 10000u);
}

// Blocks start at op 0 and at every start below the op count, whatever the
// order, repeats and density of the starts (a few among many ops, or one at
// nearly every op), and one `Blocks` serves method after method: what a
// larger method left in it never shows.
TEST(Blocks, StartAtEveryStartWhateverItsOrderAndDensity) {
    struct Case {
        size_t ops;
        std::vector<uint32_t> starts;
    };
    std::vector<Case> cases = {
        {0, {}},          {1, {}},
        {1, {0, 1, 1}},   {10, {3, 3, 10, 7, 1, 0}},
        {200, {150, 20}}, {5, {4, 3, 2, 1, 4, 3, 2, 1}},
    };
    std::mt19937 random(82);
    for (size_t ops : {2, 9, 64, 300, 1000}) {
        for (size_t count : {size_t{1}, ops / 50 + 1, ops / 8, ops / 3, ops, 2 * ops}) {
            Case c{ops, {}};
            for (size_t k = 0; k < count; ++k)
                c.starts.push_back(static_cast<uint32_t>(random() % (ops + 1)));
            cases.push_back(c);
        }
    }
    optimizer::Blocks blocks;
    // The largest first, so that later cases run in room a larger one filled.
    std::stable_sort(cases.begin(), cases.end(), [](const Case& a, const Case& b) { return a.ops > b.ops; });
    for (const Case& c : cases) {
        std::set<uint32_t> firsts{0};
        for (uint32_t s : c.starts)
            if (s < c.ops) firsts.insert(s);
        std::vector<uint32_t> starts = c.starts;
        optimizer::split_blocks(c.ops, starts, blocks);
        SCOPED_TRACE(::testing::Message() << c.ops << " ops, " << c.starts.size() << " starts");
        if (c.ops == 0) {
            EXPECT_TRUE(blocks.blocks.empty());
            continue;
        }
        ASSERT_EQ(blocks.blocks.size(), firsts.size());
        size_t b = 0;
        for (auto it = firsts.begin(); it != firsts.end(); ++it, ++b) {
            auto next = std::next(it);
            size_t end = next == firsts.end() ? c.ops : *next;
            EXPECT_EQ(blocks.blocks[b].first, *it);
            EXPECT_EQ(blocks.blocks[b].length, end - *it);
        }
        ASSERT_GE(blocks.block_at.size(), c.ops);
        b = 0;
        for (uint32_t i = 0; i < c.ops; ++i) {
            if (firsts.count(i))
                EXPECT_EQ(blocks.block_at[i], b++) << "op " << i;
            else
                EXPECT_EQ(blocks.block_at[i], optimizer::NO_BLOCK) << "op " << i;
        }
    }
}

}  // namespace
}  // namespace vindle::avm2
