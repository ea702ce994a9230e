// The record loop over whole kernels, written with pbjasm.
#include <gtest/gtest.h>

#include "render/pixel_bender/parser.hpp"
#include "tests/tools/pbjasm/pbjasm.hpp"

namespace vindle::pixel_bender {
namespace {

using C = PixelBenderRegChannel;
using K = PixelBenderParsingErrorKind;

// Assembles test source. A failure is recorded without stopping the test, as ASSERT macros cannot
// be used in a function that returns a value; the empty result then parses as a kernel without an
// output.
std::vector<uint8_t> pbj(std::string_view text) {
    auto bytes = tests::pbjasm::assemble(text);
    if (!bytes) ADD_FAILURE() << bytes.error();
    return bytes.value_or(std::vector<uint8_t>{});
}

std::expected<PixelBenderShader, PixelBenderParsingError> parse_text(std::string_view text) {
    return parse_shader(pbj(text));
}

// Put in front of cases whose fault lies in a later record, so that a missing output cannot be the
// reason for their refusal.
constexpr std::string_view OUT = "param out float4 f2.rgba dst\n";

TEST(PixelBenderParse, RefusedKernelsGiveTheirError) {
    struct Case {
        std::string_view what;
        std::string text;
        K kind;
    };
    // The Select operands are written as destination, first source, condition, second source; in
    // the mixed case only the last one breaks the match. Raw `bytes` lines spell out malformed
    // records: 0xC3 opens a two-byte UTF-8 sequence that 0x28 cannot continue, and 0x40 lies past
    // 0x3E, the end of the low opcode range. The type 0 case has no output either, which shows
    // that a bad record is reported ahead of the missing output.
    const Case cases[] = {
        {"no parameters at all", "version 1\nname \"k\"\n", K::MissingOutputParameter},
        {"inputs only", "param in float2 f0.rg _OutCoord\nparam in float f1.r amount\n",
         K::MissingOutputParameter},
        {"empty byte code", "", K::MissingOutputParameter},
        {"Sign into an int register", std::string(OUT) + "sign i1.r f1.r\n", K::UnsupportedRegisterKinds},
        {"Sign of an int register", std::string(OUT) + "sign f1.r i1.r\n", K::UnsupportedRegisterKinds},
        {"Ceil of an int register", std::string(OUT) + "ceil f1.r i1.r\n", K::UnsupportedRegisterKinds},
        {"If on a float register", std::string(OUT) + "if f0.r\nendif\n", K::InvalidConditionalRegisterKind},
        {"Select on a float condition", std::string(OUT) + "select f2.r f5.r f1.r f6.r\n",
         K::InvalidConditionalRegisterKind},
        {"Select of an int source into a float", std::string(OUT) + "select f2.r i5.r i1.r f6.r\n",
         K::IncompatibleRegisterKinds},
        {"Select of mixed sources", std::string(OUT) + "select i2.r i5.r i1.r f6.r\n",
         K::IncompatibleRegisterKinds},
        {"a name that is not UTF-8", std::string(OUT) + "bytes 0xA4 0x02 0x00 0xC3 0x28\n", K::Utf8Error},
        {"a byte that is no opcode", std::string(OUT) + "bytes 0x40 0 0 0 0 0 0 0\n", K::InvalidByteCode},
        {"a parameter of type 0", "bytes 0xA1 2 0 0 0 0xF 0x64 0\n", K::InvalidByteCode},
        {"metadata of type 17", std::string(OUT) + "bytes 0xA0 17 0x6B 0\n", K::InvalidByteCode},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto s = parse_text(c.text);
        // Has to be an ASSERT, because the next line reads `error()`, which is undefined on a
        // parsed shader.
        ASSERT_FALSE(s.has_value());
        EXPECT_EQ(s.error().kind, c.kind) << to_string(s.error());
    }
}

// Parses every proper, non-empty prefix of a valid kernel. A cut within a record must give the
// end-of-data error; a cut between records must not.
TEST(PixelBenderParse, EveryCutInsideARecordIsTheEndOfDataError) {
    const auto bytes = pbj(R"(
version 1
name "cut"
meta1 vendor string "v"
param in float2 f0.rg _OutCoord
meta2 defaultValue float2 0.5 1
texture 0 4 src
param out float4 f2.rgba dst
sample_nearest f1.rgba f0.rg 0
load f2.rgb 1.0
select f2.r f5.r i1.r f6.r
)");
    ASSERT_TRUE(parse_shader(bytes).has_value());
    // Record ends, where a cut leaves whole records (and so no I/O error).
    std::vector<size_t> ends;
    // Assembles each record alone and adds up the sizes. The list must repeat the kernel above
    // line for line; the check on the last end notices when the totals drift apart.
    for (std::string_view rec :
         {"version 1", "name \"cut\"", "meta1 vendor string \"v\"", "param in float2 f0.rg _OutCoord",
          "meta2 defaultValue float2 0.5 1", "texture 0 4 src", "param out float4 f2.rgba dst",
          "sample_nearest f1.rgba f0.rg 0", "load f2.rgb 1.0", "select f2.r f5.r i1.r f6.r"})
        ends.push_back((ends.empty() ? 0 : ends.back()) + pbj(rec).size());
    ASSERT_EQ(ends.back(), bytes.size());
    // Length 0 is left to the empty byte code case of the test above, and the full length has just
    // been parsed.
    for (size_t n = 1; n < bytes.size(); ++n) {
        SCOPED_TRACE(n);
        auto s = parse_shader(std::span(bytes).first(n));
        const bool boundary = std::find(ends.begin(), ends.end(), n) != ends.end();
        if (boundary) {
            // Both outcomes are right at a boundary: the first six cuts come before the output
            // parameter and lack an output, the later ones leave a complete kernel.
            if (!s) {
                EXPECT_EQ(s.error().kind, K::MissingOutputParameter);
            }
        } else {
            ASSERT_FALSE(s.has_value());
            EXPECT_EQ(to_string(s.error()), "IO error: failed to fill whole buffer");
        }
    }
}

TEST(PixelBenderParse, RecordsFillTheModel) {
    auto s = parse_text(R"(
version 3
name "Café"
meta1 namespace string "vindle"
meta2 version int 2
param in float2 f0.rg _OutCoord
texture 1 3 src
meta1 orphan int 5            ; follows an image input: dropped
param in matrix3x3 f4 m
param in bool2 i3.ba flags
meta2 defaultValue bool2 1 0
param out float3 f2.rgb dst
meta1 last float 0.25
load i1.r -7
load f1.r 2.5
mov f2.rgb f1.bgr
vecmatmul f2.rgb f4.m3
matmatmul f5.m3 f4.m3
sample_linear f1.rgba f0.rg 1
if i1.r
else
endif
nop
select f2.g f5.b i1.r f6.a
)");
    ASSERT_TRUE(s.has_value()) << to_string(s.error());
    EXPECT_EQ(s->version, 3);
    // The name record is read as UTF-8, so é keeps its two bytes.
    EXPECT_EQ(s->name, "Caf\xC3\xA9");
    // Metadata ahead of the first parameter belongs to the kernel itself.
    ASSERT_EQ(s->metadata.size(), 2u);
    EXPECT_EQ(s->metadata[0].key, "namespace");
    EXPECT_EQ(s->metadata[0].value.text, "vindle");
    EXPECT_FALSE(s->metadata[0].is_meta2);
    EXPECT_EQ(s->metadata[1].value.ints, std::vector<int16_t>{2});
    EXPECT_TRUE(s->metadata[1].is_meta2);

    ASSERT_EQ(s->params.size(), 5u);
    const auto& tex = std::get<PixelBenderTextureParam>(s->params[1]);
    EXPECT_EQ(tex, (PixelBenderTextureParam{1, 3, "src"}));
    const auto& m = std::get<PixelBenderNormalParam>(s->params[2]);
    EXPECT_EQ(m.param_type, PixelBenderTypeOpcode::TFloat3x3);
    EXPECT_EQ(m.reg, (PixelBenderReg{4, {C::M3x3}, PixelBenderRegKind::Float}));
    // `orphan` stands right before this parameter in the source, but metadata goes to what
    // precedes it, so it must not turn up here.
    EXPECT_TRUE(m.metadata.empty());
    const auto& flags = std::get<PixelBenderNormalParam>(s->params[3]);
    EXPECT_EQ(flags.reg, (PixelBenderReg{3, {C::B, C::A}, PixelBenderRegKind::Int}));
    ASSERT_EQ(flags.metadata.size(), 1u);
    EXPECT_EQ(flags.metadata[0].value.ints, (std::vector<int16_t>{1, 0}));
    const auto& dst = std::get<PixelBenderNormalParam>(s->params[4]);
    EXPECT_EQ(dst.qualifier, PixelBenderParamQualifier::Output);
    ASSERT_EQ(dst.metadata.size(), 1u);  // given to the last parameter at the end
    EXPECT_EQ(dst.metadata[0].value.floats, std::vector<float>{0.25f});

    const auto& ops = s->operations;
    ASSERT_EQ(ops.size(), 11u);
    // One `load` mnemonic gives two operation kinds: the destination register's kind decides
    // between LoadInt and LoadFloat.
    EXPECT_EQ(ops[0], Operation::load_int(PixelBenderReg{1, {C::R}, PixelBenderRegKind::Int}, -7));
    EXPECT_EQ(ops[1], Operation::load_float(PixelBenderReg{1, {C::R}, PixelBenderRegKind::Float}, 2.5f));
    // A source keeps its swizzle order, here B, G, R, while a destination is a mask and lists its
    // channels from R to A.
    EXPECT_EQ(ops[2],
              Operation::normal(Opcode::Mov, PixelBenderReg{2, {C::R, C::G, C::B}, PixelBenderRegKind::Float},
                                PixelBenderReg{1, {C::B, C::G, C::R}, PixelBenderRegKind::Float}));
    EXPECT_EQ(ops[3].src, (PixelBenderReg{4, {C::M3x3}, PixelBenderRegKind::Float}));
    EXPECT_EQ(ops[3].dst.channels, (std::vector<C>{C::R, C::G, C::B}));
    EXPECT_EQ(ops[4].dst, (PixelBenderReg{5, {C::M3x3}, PixelBenderRegKind::Float}));  // the whole matrix
    EXPECT_EQ(ops[5],
              Operation::sample_linear(PixelBenderReg{1, {C::R, C::G, C::B, C::A}, PixelBenderRegKind::Float},
                                       PixelBenderReg{0, {C::R, C::G}, PixelBenderRegKind::Float}, 1));
    EXPECT_EQ(ops[6], Operation::if_(PixelBenderReg{1, {C::R}, PixelBenderRegKind::Int}));
    EXPECT_EQ(ops[7], Operation::else_());
    EXPECT_EQ(ops[8], Operation::end_if());
    EXPECT_EQ(ops[9], Operation::nop());
    // The factory takes both sources, the condition and then the destination, unlike the source
    // text, which starts with the destination and has the condition between the sources.
    EXPECT_EQ(ops[10], Operation::select(PixelBenderReg{5, {C::B}, PixelBenderRegKind::Float},
                                         PixelBenderReg{6, {C::A}, PixelBenderRegKind::Float},
                                         PixelBenderReg{1, {C::R}, PixelBenderRegKind::Int},
                                         PixelBenderReg{2, {C::G}, PixelBenderRegKind::Float}));
}

// Floor is the counterpart of the refused Sign and Ceil cases, which do not accept int registers.
// The raw parameter record carries 7 as its qualifier.
TEST(PixelBenderParse, FloorTakesIntRegistersAndQualifiersOtherThanTwoAreInputs) {
    auto s = parse_text(std::string(OUT) + "floor i1.r i2.r\nbytes 0xA1 7 1 0 0 0x8 0x61 0\n");
    ASSERT_TRUE(s.has_value()) << to_string(s.error());
    EXPECT_EQ(s->operations.at(0).opcode, Opcode::Floor);
    // Position 1, as the output parameter in `OUT` comes first.
    EXPECT_EQ(std::get<PixelBenderNormalParam>(s->params.at(1)).qualifier, PixelBenderParamQualifier::Input);
}

}  // namespace
}  // namespace vindle::pixel_bender
