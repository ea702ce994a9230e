// Per-action tables: arithmetic, comparisons, strings, logic, bitwise, typeof,
// objects, enumeration and classes, by SWF version. Every case runs on the
// generic path and on the decoded path, and both must trace the same lines.
#include <fstream>
#include <iterator>

#include "core/avm1/tests/avm1_test_util.hpp"

namespace vindle::avm1::testing {
namespace {

struct Case {
    uint8_t version;
    const char* source;
    const char* expected;  // trace lines joined by "|"
};

class ActionsTest : public Avm1Fixture {
protected:
    std::string run_mode(const Case& c, Avm1::DecodeMode mode) {
        log.traces.clear();
        auto bytes = assemble(c.source);
        with_activation(c.version, [&](Activation& a) {
            a.avm1().decode_mode = mode;
            a.avm1().truncate_stack(0);
            auto r = a.run_actions(slice_of(bytes, c.version));
            if (!r) log.traces.push_back("error:" + debug_string(r.error()));
        });
        std::string out;
        for (const auto& t : log.traces) out += (out.empty() ? "" : "|") + t;
        return out;
    }
    void check(const Case& c) {
        const std::string generic = run_mode(c, Avm1::DecodeMode::Never);
        const std::string decoded = run_mode(c, Avm1::DecodeMode::Always);
        EXPECT_EQ(generic, c.expected) << "SWF " << int(c.version) << ":\n" << c.source;
        EXPECT_EQ(decoded, generic) << "decoded path differs:\n" << c.source;
    }
};

const Case ARITHMETIC[] = {
    {5, "push 1, 0\ndivide\ntrace", "Infinity"},
    {4, "push 1, 0\ndivide\ntrace", "#ERROR#"},
    {5, "push 1, 0, -1\nmultiply\ndivide\ntrace", "Infinity"},
    {5, "push 7, 3\nmodulo\ntrace\npush -7, 3\nmodulo\ntrace", "1|-1"},
    {5, "push 10, 4\nsubtract\ntrace", "6"},
    {5, "push 2.5\nincrement\ntrace\npush 0\ndecrement\ntrace", "3.5|-1"},
    {5, "push -2.7\ntointeger\ntrace\npush 4294967297\ntointeger\ntrace", "-2|1"},
    {5, "push \"12\"\ntonumber\ntrace\npush 12\ntostring\ntrace", "12|12"},
    {7, "push 1, \"2\"\nadd2\ntrace", "12"},
    {7, "push \"a\", 1, 2\nadd2\nadd2\ntrace", "a3"},
    {7, "push 1, 2\nadd2\ntrace\npush true, 1\nadd2\ntrace", "3|2"},
    {7, "push -1, 0\nbiturshift\ntrace", "4294967295"},
    {8, "push -1, 0\nbiturshift\ntrace", "-1"},
    {9, "push -1, 0\nbiturshift\ntrace", "-1"},
    {10, "push -1, 0\nbiturshift\ntrace", "4294967295"},
    {7, "push 1, 33\nbitlshift\ntrace", "2"},
    {7,
     "push -8, 1\nbitrshift\ntrace\npush 6, 3\nbitand\ntrace\npush 6, 3\nbitor\ntrace\npush 6, "
     "3\nbitxor\ntrace",
     "-4|2|7|5"},
};

const Case COMPARISON[] = {
    {7, "push nan, 1\nless2\ntypeof\ntrace", "undefined"},
    {4, "push nan, 1\nless\ntrace", "0"},
    {5, "push 1, 2\nless\ntrace\npush 2, 2\nequals\ntrace", "true|true"},
    {7, "push 2, 1\ngreater\ntrace\npush 1, 2\ngreater\ntrace", "true|false"},
    {7, "push 1, \"1\"\nequals2\ntrace\npush 1, \"1\"\nstrictequals\ntrace", "true|false"},
    {7, "push null, undefined\nequals2\ntrace\npush null, undefined\nstrictequals\ntrace", "true|false"},
    {5, "push \"abc\", \"abd\"\nstringless\ntrace\npush \"ab\", \"abc\"\nstringless\ntrace", "true|true"},
    {5, "push \"b\", \"a\"\nstringgreater\ntrace\npush \"a\", \"a\"\nstringequals\ntrace", "true|true"},
    {5, "push 1, 0\nand\ntrace\npush 1, 0\nor\ntrace\npush 0\nnot\ntrace", "false|true|true"},
};

const Case STRINGS[] = {
    {5, "push \"hello\", 0, 2\nstringextract\ntrace", "he"},
    {5, "push \"hello\", 2, -1\nstringextract\ntrace", "ello"},
    {5, "push \"hello\", 9, 2\nstringextract\ntrace", ""},
    {5, "push \"hello\", 2, 3\nmbstringextract\ntrace", "ell"},
    {5, "push \"ab\", \"cd\"\nstringadd\ntrace", "abcd"},
    {5, "push \"hello\"\nstringlength\ntrace\npush \"\"\nmbstringlength\ntrace", "5|0"},
    {5, "push \"A\"\nchartoascii\ntrace\npush \"\"\nchartoascii\ntrace", "65|0"},
    {5, "push 65601\nasciitochar\ntrace\npush 0\nasciitochar\nstringlength\ntrace", "A|0"},
    {6, "push 97\nmbasciitochar\ntrace\npush \"z\"\nmbchartoascii\ntrace", "a|122"},
};

// Jump and If targets from the movie bytes: past the end of the data, or before
// its start, end the block on both paths; a Push whose declared length overruns
// its values still pushes them.
const Case MALFORMED[] = {
    {7, "push \"a\"\ntrace\nraw 99 02 00 ff 7f\npush \"b\"\ntrace", "a"},
    {7, "push \"a\"\ntrace\nraw 99 02 00 00 80\npush \"b\"\ntrace", "a"},
    {7, "push true\nraw 9d 02 00 ff 7f\npush \"b\"\ntrace", ""},
    {7, "push 1\nraw 3d\npush \"after\"\ntrace", "after"},
    {7, "push 9, \"f\"\ncallfunction\ntypeof\ntrace", "undefined"},
};

const Case TYPES[] = {
    {7, "push undefined\ntypeof\ntrace\npush null\ntypeof\ntrace\npush true\ntypeof\ntrace",
     "undefined|null|boolean"},
    {7, "push 1\ntypeof\ntrace\npush \"s\"\ntypeof\ntrace", "number|string"},
    {7, "push 0\ninitobject\ntypeof\ntrace\nfunction \"\" () {\n}\ntypeof\ntrace", "object|function"},
};

const Case OBJECTS[] = {
    // Arrays: the first value popped is element 0.
    {7,
     "push 3, 2, 1, 3\ninitarray\npushduplicate\npush \"length\"\ngetmember\ntrace\npush 0\ngetmember\ntrace",
     "3|1"},
    {7, "push \"below\", -1\ninitarray\ntypeof\ntrace\ntrace", "undefined|below"},
    // A count above the stack depth is clamped.
    {7, "push 1, 5\ninitarray\npush \"length\"\ngetmember\ntrace", "1"},
    {7,
     "push \"a\", 1, \"b\", 2, 2\ninitobject\npushduplicate\npush \"a\"\ngetmember\ntrace\npush "
     "\"b\"\ngetmember\ntrace",
     "1|2"},
    {7,
     "push \"o\", \"a\", 1, 1\ninitobject\ndefinelocal\npush \"o\"\ngetvariable\npush \"a\"\ndelete\ntrace\n"
     "push \"o\"\ngetvariable\npush \"a\"\ngetmember\ntypeof\ntrace",
     "true|undefined"},
    {7, "push 5, \"a\"\ndelete\ntrace", "false"},
    {7, "push \"x\", 1\ndefinelocal\npush \"x\"\ndelete2\ntrace\npush \"x\"\ngetvariable\ntypeof\ntrace",
     "true|undefined"},
    {7, "push \"a\", 5\nsetvariable\npush \"a.b\"\ndelete2\ntrace",
     "Parameters of primitive types are no longer coerced into the required type - Object.|false"},
    // Enumeration pushes the end marker, then the keys with the first on top.
    {7,
     "push \"o\", \"a\", 1, \"b\", 2, 2\ninitobject\ndefinelocal\npush "
     "\"o\"\nenumerate\ntrace\ntrace\ntypeof\ntrace",
     "a|b|undefined"},
    {7, "push \"a\", 1, 1\ninitobject\nenumerate2\ntrace\ntypeof\ntrace", "a|undefined"},
    {7, "push 5\nenumerate2\ntypeof\ntrace", "undefined"},
    {7, "push 0, \"Nothing\"\nnewobject\ntypeof\ntrace", "undefined"},
    {7, "push 1, 2, 2, undefined, \"m\"\nnewmethod\ntypeof\ntrace\npush 0\ntypeof\ntrace",
     "undefined|number"},
    {7, "push 0, undefined, \"m\"\ncallmethod\ntypeof\ntrace", "undefined"},
};

const Case CLASSES[] = {
    // function C() {}; o = new C(); o instanceof C
    {7,
     "function \"C\" () {\n}\npush 0, \"C\"\nnewobject\npush \"C\"\ngetvariable\ninstanceof\ntrace\n"
     "push 0\ninitobject\npush \"C\"\ngetvariable\ninstanceof\ntrace",
     "true|false"},
    // B extends A: B.prototype.__proto__ is A.prototype and new B() instanceof A.
    {7,
     "function \"A\" () {\n}\nfunction \"B\" () {\n}\npush \"B\"\ngetvariable\npush "
     "\"A\"\ngetvariable\nextends\n"
     "push 0, \"B\"\nnewobject\npush \"A\"\ngetvariable\ninstanceof\ntrace",
     "true"},
    // CastOp: the object when it is an instance, else null.
    {7,
     "function \"C\" () {\n}\npush \"C\"\ngetvariable\npush 0, \"C\"\nnewobject\ncastop\ntypeof\ntrace\n"
     "push \"C\"\ngetvariable\npush 0\ninitobject\ncastop\ntypeof\ntrace",
     "object|null"},
    // ImplementsOp pops its operands in every version.
    {6,
     "push \"keep\"\nfunction \"I\" () {\n}\npush \"I\"\ngetvariable\npush 1\nfunction \"C\" () {\n}\npush "
     "\"C\"\n"
     "getvariable\nimplementsop\ntrace",
     "keep"},
};

TEST_F(ActionsTest, Arithmetic) {
    for (const auto& c : ARITHMETIC) check(c);
}
TEST_F(ActionsTest, Comparison) {
    for (const auto& c : COMPARISON) check(c);
}
TEST_F(ActionsTest, Strings) {
    for (const auto& c : STRINGS) check(c);
}
TEST_F(ActionsTest, MalformedTargetsAndCounts) {
    for (const auto& c : MALFORMED) check(c);
}
TEST_F(ActionsTest, TypeOf) {
    for (const auto& c : TYPES) check(c);
}
TEST_F(ActionsTest, Objects) {
    for (const auto& c : OBJECTS) check(c);
}
TEST_F(ActionsTest, Classes) {
    for (const auto& c : CLASSES) check(c);
}

// Conversion order shows in the valueOf calls: Subtract converts the right side
// first, Add2 too (ToPrimitive), Add the left side first.
TEST_F(ActionsTest, ConversionOrder) {
    const char* objs = R"(
        function "vl" () {
            push "L"
            trace
            push 1
            return
        }
        function "vr" () {
            push "R"
            trace
            push 2
            return
        }
        push "l", "valueOf", "vl"
        getvariable
        push 1
        initobject
        definelocal
        push "r", "valueOf", "vr"
        getvariable
        push 1
        initobject
        definelocal
    )";
    auto with = [&](const char* tail) { return std::string(objs) + tail; };
    std::string sub = with("push \"l\"\ngetvariable\npush \"r\"\ngetvariable\nsubtract\ntrace\n");
    std::string add = with("push \"l\"\ngetvariable\npush \"r\"\ngetvariable\nadd\ntrace\n");
    std::string add2 = with("push \"l\"\ngetvariable\npush \"r\"\ngetvariable\nadd2\ntrace\n");
    check({7, sub.c_str(), "R|L|-1"});
    check({7, add.c_str(), "L|R|3"});
    check({7, add2.c_str(), "R|L|3"});
}

// A loop in a block run once is decoded at its first backward jump, and a block
// run twice is decoded on its second run.
TEST_F(ActionsTest, LazyDecoding) {
    auto bytes = assemble(R"(
        push "i", 0
        definelocal
    top:
        push "i"
        getvariable
        push 3
        less2
        not
        if done
        push "i", "i"
        getvariable
        increment
        setvariable
        jump top
    done:
        push "i"
        getvariable
        trace
    )");
    with_activation(7, [&](Activation& a) {
        auto slice = slice_of(bytes, 7);
        ASSERT_TRUE(a.run_actions(slice));
        EXPECT_EQ(a.avm1().decoded_cache.size(), 1u);
        // The entry has its block already: the next lookup answers at once.
        EXPECT_TRUE(a.avm1().decoded_cache.get(slice.entire_data, slice.start, slice.end, false));
    });
    EXPECT_EQ(log.traces, (std::vector<std::string>{"3"}));
}

// The compiled fixture program traces the same on both paths.
TEST_F(ActionsTest, FixtureProgramSameOnBothPaths) {
    std::ifstream in(std::string(VINDLE_AVM1_FIXTURES) + "/program.bin", std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    ASSERT_FALSE(bytes.empty());
    std::vector<std::vector<std::string>> runs;
    for (auto mode : {Avm1::DecodeMode::Never, Avm1::DecodeMode::Always, Avm1::DecodeMode::Lazy}) {
        log.traces.clear();
        with_activation(8, [&](Activation& a) {
            a.avm1().decode_mode = mode;
            auto slice = slice_of(bytes, 8);
            ASSERT_TRUE(a.run_actions(slice));
            ASSERT_TRUE(a.run_actions(slice));  // a second run decodes lazily
        });
        runs.push_back(log.traces);
    }
    EXPECT_EQ(runs[0].size(), 10u);
    EXPECT_EQ(runs[1], runs[0]);
    EXPECT_EQ(runs[2], runs[0]);
}

}  // namespace
}  // namespace vindle::avm1::testing

namespace vindle::avm1::testing {
namespace {

// Trace: undefined by name in every version, a carriage return as a line feed.
TEST_F(ActionsTest, TraceText) {
    check({6, "push undefined\ntrace\npush \"a\\r\\nb\"\ntrace", "undefined|a\n\nb"});
}

}  // namespace
}  // namespace vindle::avm1::testing

namespace vindle::avm1::testing {
namespace {

const Case CALLS[] = {
    // DefineLocal2 of an existing local keeps its value.
    {7, "push \"v\", 5\ndefinelocal\npush \"v\"\ndefinelocal2\npush \"v\"\ngetvariable\ntrace", "5"},
    // CallMethod with an empty name calls the object itself.
    {7, "function \"\" () {\npush \"called\"\nreturn\n}\nstore 1\npop\npush 0, r:1, \"\"\ncallmethod\ntrace",
     "called"},
    // NewMethod constructs the named member of an object.
    {7,
     "function \"C\" () {\npush \"made\"\ntrace\n}\npush \"o\", \"K\", \"C\"\ngetvariable\npush "
     "1\ninitobject\n"
     "definelocal\npush 0, \"o\"\ngetvariable\npush \"K\"\nnewmethod\ntypeof\ntrace",
     "made|object"},
    // A member that is no object is no constructor.
    {7,
     "push \"o\", \"K\", 5, 1\ninitobject\ndefinelocal\npush 0, \"o\"\ngetvariable\npush "
     "\"K\"\nnewmethod\ntypeof\ntrace",
     "undefined"},
    // Extends hides constructor and __constructor__ from enumeration.
    {7,
     "function \"A\" () {\n}\nfunction \"B\" () {\n}\npush \"B\"\ngetvariable\npush "
     "\"A\"\ngetvariable\nextends\n"
     "push \"B\"\ngetvariable\npush \"prototype\"\ngetmember\nenumerate2\ntypeof\ntrace",
     "undefined"},
    // TargetPath of a plain object is undefined.
    {7, "push 0\ninitobject\ntargetpath\ntypeof\ntrace", "undefined"},
};

TEST_F(ActionsTest, CallsAndConstruction) {
    for (const auto& c : CALLS) check(c);
}

}  // namespace
}  // namespace vindle::avm1::testing
