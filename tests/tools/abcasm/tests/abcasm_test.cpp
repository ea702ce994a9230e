// The assembler and disassembler: Haxe movies' ABC disassembles to text that
// assembles back to the same bytes; hand-written text with labels, pools by
// name, exception ranges and raw escapes assembles to what it says.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "swf/avm2/read.hpp"
#include "swf/avm2/write.hpp"
#include "tests/tools/abcasm/abcasm.hpp"

namespace vindle::abcasm {
namespace {

namespace sa = swf::avm2;

// A file that cannot be opened gives an empty vector rather than an error, so the checks in the
// calling test have to notice it.
std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const char* const PROGRAMS[] = {"classes", "closures", "exceptions", "switches", "strmath", "big"};

// The parameter is a fixture's base name; the test adds the directory and the ".swf" ending.
class HaxeRoundTrip : public ::testing::TestWithParam<const char*> {};

// Takes each ABC from bytes to records to text and back again. Records and bytes are compared
// separately, so a failure shows whether the text lost something or the writer laid it out
// differently.
TEST_P(HaxeRoundTrip, DisassemblyAssemblesToTheSameBytes) {
    auto file = read_file(std::string(VINDLE_SOURCE_DIR) + "/swf/tests/fixtures/haxe/" + GetParam() + ".swf");
    auto tags = abc_tags_of_swf(file);
    ASSERT_TRUE(tags) << tags.error();
    // A movie without ABC tags would otherwise pass, because the loop below would not run once.
    ASSERT_FALSE(tags->empty());
    for (const auto& bytes : *tags) {
        auto abc = sa::read::Reader(bytes).read();
        ASSERT_TRUE(abc);
        std::string text = disassemble(*abc);
        auto back = assemble(text);
        ASSERT_TRUE(back) << back.error();
        EXPECT_TRUE(*back == *abc);
        EXPECT_EQ(sa::write::write_abc(*back), bytes);
        // And the text is stable.
        EXPECT_EQ(disassemble(*back), text);
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, HaxeRoundTrip, ::testing::ValuesIn(PROGRAMS));

// The avm2 tests' own fixtures: Haxe movies read, write and disassemble back
// to their bytes; assembled fixtures write and read back to the same records.
TEST(AvmFixtures, RoundTrip) {
    namespace fs = std::filesystem;
    std::string dir = std::string(VINDLE_SOURCE_DIR) + "/core/avm2/tests/fixtures";
    size_t swfs = 0, texts = 0;
    // The walk is recursive and picks files by extension, so a new fixture in a subdirectory is
    // covered without being listed here. Files with other extensions are passed over.
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        std::string path = e.path().string();
        if (e.path().extension() == ".swf") {
            auto tags = abc_tags_of_swf(read_file(path));
            ASSERT_TRUE(tags) << path << ": " << tags.error();
            for (const auto& bytes : *tags) {
                auto abc = sa::read::Reader(bytes).read();
                ASSERT_TRUE(abc) << path;
                EXPECT_EQ(sa::write::write_abc(*abc), bytes) << path;
                auto back = assemble(disassemble(*abc));
                ASSERT_TRUE(back) << path << ": " << back.error();
                EXPECT_EQ(sa::write::write_abc(*back), bytes) << path;
            }
            ++swfs;
        } else if (e.path().extension() == ".abcasm") {
            // Here the text comes first, so there are no original bytes to compare with. The
            // assembled records must survive writing and reading, and the bytes written from them
            // become the reference for the trip through the disassembler.
            auto text = read_file(path);
            auto abc = assemble(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
            ASSERT_TRUE(abc) << path << ": " << abc.error();
            auto bytes = sa::write::write_abc(*abc);
            auto again = sa::read::Reader(bytes).read();
            ASSERT_TRUE(again) << path;
            EXPECT_TRUE(*again == *abc) << path;
            auto back = assemble(disassemble(*again));
            ASSERT_TRUE(back) << path << ": " << back.error();
            EXPECT_EQ(sa::write::write_abc(*back), bytes) << path;
            ++texts;
        }
    }
    // These lower bounds keep the test from passing when the directory is empty or its files have
    // moved. Removing fixtures may mean lowering them.
    EXPECT_GE(swfs, 4u);
    EXPECT_GE(texts, 15u);
}

TEST(Assemble, LabelsPoolsTriesAndComputedSizes) {
    const char* text = R"(
.string sx "x"
.ns pub package ""
.mn Object qname pub "Object"
.mn x qname pub sx
.method m name="f" params=(Object #0) defaults=(null)
.body m init_scope=1
top:
    getlocal_0
    pushscope
    pushbyte 1
    pushbyte 2
    iflt done
    pushstring "hello"
    pushint -7
    pushdouble 0.5
    pop
    pop
    pop
    jump top
done:
    getlocal 5
    lookupswitch top (top done)
after:
    returnvoid
end:
    .try top done end type=Object name=x
    trait slot x id=1 type=Object
.end
)";
    auto abc = assemble(text);
    ASSERT_TRUE(abc) << abc.error();
    ASSERT_EQ(abc->method_bodies.size(), 1u);
    const auto& b = abc->method_bodies[0];
    EXPECT_EQ(abc->methods[0].body->value, 0u);
    // The flag is not written in the text; it follows from the method having a defaults list.
    EXPECT_EQ(abc->methods[0].flags.bits, sa::MethodFlags::HAS_OPTIONAL);
    // One default for two parameters belongs to the last of them, hence index 1.
    EXPECT_TRUE(abc->methods[0].params[1].default_value);
    // Literals after the declared strings.
    EXPECT_EQ(abc->constant_pool.strings, (std::vector<std::string>{"x", "", "Object", "f", "hello"}));
    EXPECT_EQ(abc->constant_pool.ints, std::vector<int32_t>{-7});
    // The deepest point is after pushstring, pushint and pushdouble. The two pushbyte values are
    // gone by then, because iflt takes both.
    EXPECT_EQ(b.max_stack, 3u);
    // The highest register used is 5, by "getlocal 5", so six locals are needed; the receiver and
    // two parameters alone would need three.
    EXPECT_EQ(b.num_locals, 6u);
    EXPECT_EQ(b.init_scope_depth, 1u);
    // The body starts at the declared depth of 1 and its single pushscope adds one.
    EXPECT_EQ(b.max_scope_depth, 2u);
    ASSERT_EQ(b.exceptions.size(), 1u);
    sa::read::Reader r(b.code);
    std::vector<uint32_t> starts;
    std::vector<sa::Op> ops;
    while (!r.empty()) {
        // Recorded before the op is read, so starts[i] is where ops[i] begins. The list runs from
        // getlocal_0 at index 0 to returnvoid at index 14.
        starts.push_back(static_cast<uint32_t>(b.code.size() - r.remaining()));
        ops.push_back(*sa::read::read_op(r));
    }
    // iflt lands on "done", jump goes back to 0, lookupswitch offsets from its start.
    uint32_t iflt_end = starts[5];
    // Index 12 is "getlocal 5", the first instruction after the done label. By the op sizes it
    // begins at byte 23 and the op after iflt at byte 10, so the iflt offset is 13.
    uint32_t done = starts[12];
    EXPECT_EQ(iflt_end + ops[4].get<sa::ops::IfLt>().offset, done);
    EXPECT_EQ(static_cast<int64_t>(starts[12]) + ops[11].get<sa::ops::Jump>().offset, 0);
    // Unlike the branches, whose offsets count from the end of the instruction, the switch counts
    // from its own first byte. It begins at 25, so "top" is -25 and "done" is -2.
    const auto& sw = *ops[13].get<sa::ops::LookupSwitch>().lookupswitch;
    EXPECT_EQ(starts[13] + sw.default_offset, 0u);
    EXPECT_EQ(starts[13] + sw.case_offsets[1], done);
    EXPECT_EQ(b.exceptions[0].from_offset, 0u);
    EXPECT_EQ(b.exceptions[0].to_offset, done);
    // The end label follows the last instruction, so its offset equals the size of the code, one
    // past the final byte.
    EXPECT_EQ(b.exceptions[0].target_offset, b.code.size());
    EXPECT_EQ(b.traits.size(), 1u);
}

TEST(Assemble, RawEscapesAndDanglingIndices) {
    // An index written with # goes into the records as given, even where nothing has that index.
    // The limits given on .body are all zero, and "@-5" is a branch offset itself instead of a
    // label.
    const char* text = R"(
.method m
.class c0 name=#99 super=#0 iinit=m cinit=#42
    itrait slot #7 id=3
.end
.body m max_stack=0 locals=0 max_scope=0
    .raw 0xFF 0x00
    jump @-5
.end
)";
    auto abc = assemble(text);
    ASSERT_TRUE(abc) << abc.error();
    EXPECT_EQ(abc->instances[0].name.value, 99u);
    EXPECT_EQ(abc->classes[0].init_method.value, 42u);
    // The two raw bytes stand as written. Then comes jump, 0x10, with -5 as a signed 24-bit
    // number, low byte first: 0xFFFFFB becomes FB FF FF.
    EXPECT_EQ(abc->method_bodies[0].code, (std::vector<uint8_t>{0xFF, 0x00, 0x10, 0xFB, 0xFF, 0xFF}));
    // Disassembly keeps what cannot be decoded as raw bytes.
    auto bytes = sa::write::write_abc(*abc);
    auto back = assemble(disassemble(*sa::read::Reader(bytes).read()));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(sa::write::write_abc(*back), bytes);
}

TEST(Assemble, ErrorsNameTheLine) {
    struct Case {
        const char* text;
        const char* want;
    };
    const Case cases[] = {
        {".method m\n.body m\n    getlcoal 0\n.end\n", "line 3: unknown op 'getlcoal'"},
        {".mn a qname nowhere \"x\"\n", "line 1: no namespace named 'nowhere'"},
        {".method m\n.body m\n    jump nowhere\n.end\n", "line 3: no label 'nowhere'"},
        {".string s \"unterminated\n", "line 1: unterminated string"},
        {".class c\n", "line 1: .class without .end"},
    };
    for (const auto& c : cases) {
        auto r = assemble(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error(), c.want);
    }
}

TEST(Assemble, SwfContainer) {
    auto abc = assemble(".method m\n.script init=m\n.end\n.body m\n    returnvoid\n.end\n");
    ASSERT_TRUE(abc);
    auto data = sa::write::write_abc(*abc);
    // Both container forms must give back the ABC bytes unchanged, with the name and the symbol
    // class kept out of them.
    for (bool doabc2 : {true, false}) {
        auto swf = make_swf(data, 10, doabc2, "frame1", "Main");
        auto tags = abc_tags_of_swf(swf);
        ASSERT_TRUE(tags) << tags.error();
        ASSERT_EQ(tags->size(), 1u);
        EXPECT_EQ((*tags)[0], data);
    }
}

}  // namespace
}  // namespace vindle::abcasm
