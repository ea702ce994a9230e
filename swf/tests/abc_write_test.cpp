// The ABC writer against the reader: every Haxe fixture reads back equal and,
// its encodings being minimal, byte for byte; op encodings round-trip.
#include <gtest/gtest.h>

#include "swf/avm2/read.hpp"
#include "swf/avm2/write.hpp"
#include "swf/tests/abc_movie.hpp"

namespace vindle::swf::avm2 {
namespace {

// Each name becomes one instance of the suite below and is passed to haxe_fixture, so a program
// added here needs a fixture that this function can find.
const char* const WRITE_PROGRAMS[] = {"classes", "closures", "exceptions", "switches", "strmath", "big"};

class HaxeAbcWrite : public ::testing::TestWithParam<const char*> {};

TEST_P(HaxeAbcWrite, ReadWriteIsIdentity) {
    auto movie = swf::testing::load_abc_tags(swf::testing::haxe_fixture(GetParam()));
    ASSERT_TRUE(movie.error.empty()) << movie.error;
    ASSERT_FALSE(movie.abcs.empty());
    for (auto bytes : movie.abcs) {
        auto abc = read::Reader(bytes).read();
        ASSERT_TRUE(abc) << to_string(abc.error());
        std::vector<uint8_t> out = write::write_abc(*abc);
        auto again = read::Reader(out).read();
        ASSERT_TRUE(again) << to_string(again.error());
        // Comparing the parsed structures first separates lost data from a mere difference in
        // encoding, which only the byte comparison below can see.
        EXPECT_TRUE(*again == *abc);
        // The four-iterator form of std::equal also returns false when the lengths differ, so
        // neither range is read past its end.
        EXPECT_TRUE(std::equal(out.begin(), out.end(), bytes.begin(), bytes.end()))
            << "written " << out.size() << " bytes, read " << bytes.size();
        // Every op of every body encodes back to its own bytes.
        for (const auto& body : abc->method_bodies) {
            // A fresh writer per body keeps its output comparable with that body's code alone. The
            // comparison also covers the choice of form: a register op that has a one-byte form
            // must be written in it, or the bytes differ although the op is the same.
            read::Reader r(body.code);
            write::Writer w;
            while (!r.empty()) {
                auto op = read::read_op(r);
                ASSERT_TRUE(op);
                write::write_op(w, *op);
            }
            EXPECT_EQ(w.output(), body.code);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, HaxeAbcWrite, ::testing::ValuesIn(WRITE_PROGRAMS));

TEST(AbcWrite, EncodingsOfIntegers) {
    struct Case {
        uint32_t v;
        std::vector<uint8_t> bytes;
    };
    // Each byte carries seven bits, lowest group first, with the top bit set while more follow.
    // 0x80 has a low group of 0 and a next group of 1, giving 0x80, 0x01. 0x3FFF is the largest
    // two-byte value. 0xFFFFFFFF fills four groups (28 bits) and leaves 0x0F for a fifth byte.
    const Case cases[] = {{0, {0}},
                          {0x7F, {0x7F}},
                          {0x80, {0x80, 0x01}},
                          {0x3FFF, {0xFF, 0x7F}},
                          {0xFFFFFFFFu, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}}};
    for (const auto& c : cases) {
        write::Writer w;
        w.write_u30(c.v);
        EXPECT_EQ(w.output(), c.bytes) << c.v;
        read::Reader r(w.output());
        EXPECT_EQ(*r.read_u30(), c.v);
    }
    write::Writer w;
    // Both values share one stream, so they must be read in the order written. The 24-bit read has
    // to extend the sign from bit 23; without that, -2 would come back as 16777214.
    w.write_i24(-2);
    w.write_i32(-1);
    read::Reader r(w.output());
    EXPECT_EQ(*r.read_i24(), -2);
    EXPECT_EQ(*r.read_i32(), -1);
}

TEST(AbcWrite, OpsRoundTrip) {
    // Operands sit on the edges of the encodings: register 3 is the last with a one-byte get form
    // and 4 the first that needs an operand, 0x8000 has the sign bit of a short set, and 0x7FFFFF
    // is the largest signed 24-bit offset.
    std::vector<Op> ops = {
        ops::GetLocal{0},
        ops::GetLocal{3},
        ops::GetLocal{4},
        ops::SetLocal{2},
        ops::SetLocal{300},
        ops::PushByte{0xFF},
        ops::PushShort{0x8000},
        ops::PushShort{5},
        ops::Jump{-7},
        ops::IfTrue{0x7FFFFF},
        ops::CallProperty{{5}, 2},
        ops::HasNext2{1, 2},
        ops::GetScopeObject{3},
        ops::DebugLine{12},
        ops::Debug{true, {4}, 2},
        ops::LookupSwitch{Box<LookupSwitch>(LookupSwitch{-3, {1, 2, 3}})},
        ops::PushDouble{{1}},
        ops::ReturnVoid{},
    };
    // All ops go back to back into one stream, so an op read with the wrong length shifts those
    // after it, and the final emptiness check catches a leftover tail.
    write::Writer w;
    for (const auto& op : ops) write::write_op(w, op);
    read::Reader r(w.output());
    for (const auto& op : ops) {
        auto back = read::read_op(r);
        ASSERT_TRUE(back);
        EXPECT_TRUE(*back == op) << debug_string(op) << " vs " << debug_string(*back);
    }
    EXPECT_TRUE(r.empty());
    EXPECT_EQ(write::op_length(ops::GetLocal{1}), 1u);
    // One opcode byte plus the five bytes that 0xFFFFFFFF takes as a variable-length integer.
    EXPECT_EQ(write::op_length(ops::PushShort{0xFFFF}), 6u);  // -1 sign-extended
}

// A hand-made file with every constant-pool and trait form reads back equal.
TEST(AbcWrite, EveryRecordForm) {
    AbcFile f;
    f.major_version = 46;
    f.minor_version = 16;
    // Indexes into the pool count from one, with 0 standing for no entry: string {2} is "a" and
    // namespace {7} is the Private one. Indexes of methods, classes and bodies count from zero.
    auto& p = f.constant_pool;
    p.ints = {-1, 7};
    p.uints = {0xFFFFFFFFu};
    p.doubles = {1.5, -0.0};
    // The last string is not valid UTF-8, since 0x28 cannot continue a sequence opened by 0xC3. It
    // comes back equal only if strings are kept as raw bytes.
    p.strings = {"", "a", "\xC3\x28"};
    namespace n = namespaces;
    p.namespaces = {{n::Namespace{{1}}}, {n::Package{{2}}},  {n::PackageInternal{{2}}},
                    {n::Protected{{2}}}, {n::Explicit{{2}}}, {n::StaticProtected{{2}}},
                    {n::Private{{0}}}};
    p.namespace_sets = {{{1}, {2}}, {}};
    namespace m = multinames;
    p.multinames = {{m::QName{{1}, {2}}},
                    {m::QNameA{{1}, {2}}},
                    {m::RTQName{{2}}},
                    {m::RTQNameA{{2}}},
                    {m::RTQNameL{}},
                    {m::RTQNameLA{}},
                    {m::Multiname{{1}, {2}}},
                    {m::MultinameA{{1}, {2}}},
                    {m::MultinameL{{2}}},
                    {m::MultinameLA{{2}}},
                    {m::TypeName{{1}, {{2}, {0}}}}};
    namespace dv = default_values;
    Method meth;
    meth.params = {{{1}, {{2}}, std::nullopt},
                   {{0}, {{3}}, DefaultValue{dv::Int{{1}}}},
                   {{0}, {{0}}, DefaultValue{dv::Null{}}}};
    // The flags have to agree with params, because the format stores defaults and parameter names
    // only under these bits. The defaults belong to the last parameters, here the second and third
    // of three.
    meth.flags.bits = MethodFlags::HAS_OPTIONAL | MethodFlags::HAS_PARAM_NAMES | MethodFlags::NEED_REST;
    meth.name = {2};
    f.methods = {meth, Method{}};
    f.metadata = {Metadata{{2}, {{{0}, {2}}, {{2}, {3}}}}};
    namespace k = trait_kinds;
    // The same list goes into an instance, a class, a script and a method body, so each place that
    // holds traits meets each kind.
    std::vector<Trait> traits = {
        {{1}, k::Slot{0, {1}, DefaultValue{dv::True{}}}, false, false, {}},
        {{1}, k::Const{3, {0}, DefaultValue{dv::Undefined{}}}, false, false, {{0}}},
        {{1}, k::Const{3, {0}, DefaultValue{dv::Private{{7}}}}, false, false, {}},
        {{1}, k::Method{2, {1}}, true, true, {}},
        {{1}, k::Getter{0, {1}}, false, false, {}},
        {{1}, k::Setter{0, {1}}, false, false, {}},
        {{1}, k::Class{1, {0}}, false, false, {}},
        {{1}, k::Function{0, {1}}, false, false, {}},
    };
    f.instances = {Instance{{1}, {0}, true, true, true, Index<Namespace>{4}, {{1}, {2}}, {1}, traits}};
    f.classes = {Class{{1}, traits}};
    f.scripts = {Script{{1}, traits}};
    MethodBody b;
    b.method = {1};
    b.max_stack = 3;
    b.code = {0xD0, 0x30, 0x47};
    b.exceptions = {Exception{0, 1, 2, {1}, {2}}};
    b.traits = traits;
    f.method_bodies = {b};
    // The format stores the link from body to method but not the reverse one. The reader fills
    // that in, so it is set by hand here for the comparison to hold.
    f.methods[1].body = Index<MethodBody>{0};
    auto bytes = write::write_abc(f);
    auto back = read::Reader(bytes).read();
    ASSERT_TRUE(back) << to_string(back.error());
    EXPECT_TRUE(*back == f);
    // Writing the result again shows that the reader kept everything the writer depends on.
    EXPECT_EQ(write::write_abc(*back), bytes);
}

}  // namespace
}  // namespace vindle::swf::avm2
