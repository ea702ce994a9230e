/*
 * Feeds AGAL bytecode to parse_bytecode, and parsed programs to check_limits, and compares each
 * outcome with the one its table row expects. Programs come either as text through the assembler
 * or as tokens packed bit by bit, which reaches field values such as register type 7 or filter 6.
 * The two checks run in order, since check_limits takes a parsed program: the parser judges the
 * header, opcodes, field codes and register types, while register numbers, matrix spans and
 * fragment-only opcodes are left to check_limits. The tests share helpers but no state.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/agal/agal.hpp"
#include "tests/tools/agalasm/agalasm.hpp"

using namespace vindle::render::agal;
namespace asm_ = vindle::tests::agalasm;

namespace {

// A failed assembly is recorded without stopping the test and gives an empty vector, so the
// caller's parse then ends in EmptyProgram. Text passed here is expected to assemble; the test of
// bad text calls asm_::assemble directly.
std::vector<uint8_t> assemble(std::string_view text, bool fragment, uint32_t version = 1) {
    auto r = asm_::assemble(text, fragment, version);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error());
    return r ? *r : std::vector<uint8_t>{};
}

// Register type codes for raw fields.
constexpr uint64_t ATTR = 0, CONST = 1, TEMP = 2, OUT = 3, VARY = 4, SAMP = 5, FRAG = 6;
// Register number in the low 16 bits, write mask from bit 16, register type from bit 24.
// dest(TEMP) gives 0x020F0000: register 0, mask 15 for xyzw, type 2.
constexpr uint32_t dest(uint64_t type, uint32_t n = 0, uint32_t mask = 15) {
    return n | mask << 16 | static_cast<uint32_t>(type) << 24;
}
// 0xE4 is the swizzle .xyzw, two bits per component from the lowest up (0, 1, 2, 3). Bit 63 stays
// clear, so n is the register read and not an index register.
constexpr uint64_t src(uint64_t type, uint32_t n = 0) { return n | uint64_t(0xE4) << 24 | type << 32; }
// Bit 63 marks the source as indirect, and n is then the number of the index register, with the
// constant offset from bit 16. The bits that pick the index component stay 0, for x, so
// indirect(CONST, ATTR, 0, 4) means vc[va0.x+4].
constexpr uint64_t indirect(uint64_t type, uint64_t index_type, uint32_t n, uint32_t offset) {
    return n | uint64_t(offset) << 16 | uint64_t(0xE4) << 24 | type << 32 | index_type << 40 |
           uint64_t(1) << 63;
}

TEST(AgalParse, HeaderAndLengthCases) {
    struct Case {
        std::vector<uint8_t> bytes;
        std::optional<AgalErrorKind> error;  // none: parses
    };
    // A header takes seven bytes: 0xA0, a little-endian 32-bit version, 0xA1 and the program type.
    // Six bytes are therefore a ReadError, no bytes at all are EmptyProgram, and a bare header is
    // a valid program without tokens. The row with a 1 in byte 4 has version 0x01000001, which
    // shows that the whole field counts and not just its low byte.
    const std::vector<Case> cases = {
        {{}, AgalErrorKind::EmptyProgram},
        {{0xA0, 1, 0, 0, 0, 0xA1}, AgalErrorKind::ReadError},
        {{0xA0, 1, 0, 0, 0, 0xA1, 0}, std::nullopt},
        {{0xA0, 2, 0, 0, 0, 0xA1, 1}, std::nullopt},
        {{0xA1, 1, 0, 0, 0, 0xA1, 0}, AgalErrorKind::InvalidHeader},
        {{0xA0, 1, 0, 0, 0, 0xA2, 0}, AgalErrorKind::InvalidHeader},
        // The version is tested before byte 5.
        {{0xA0, 3, 0, 0, 0, 0x00, 0}, AgalErrorKind::InvalidVersion},
        {{0xA0, 0, 0, 0, 0, 0xA1, 0}, AgalErrorKind::InvalidVersion},
        {{0xA0, 1, 0, 0, 1, 0xA1, 0}, AgalErrorKind::InvalidVersion},
        {{0xA0, 1, 0, 0, 0, 0xA1, 2}, AgalErrorKind::InvalidShaderType},
    };
    // The rows have no names, so the index i is printed to tell which one failed.
    for (size_t i = 0; i < cases.size(); ++i) {
        auto r = parse_bytecode(cases[i].bytes);
        if (!cases[i].error) {
            // Fatal on purpose: the next line reads the parsed program, which a failed parse does
            // not hold.
            ASSERT_TRUE(r.has_value()) << i;
            EXPECT_TRUE(r->tokens.empty());
        } else {
            ASSERT_FALSE(r.has_value()) << i;
            EXPECT_EQ(r.error().kind, *cases[i].error) << i << " " << debug_string(r.error());
        }
    }
    auto v2 = parse_bytecode(std::vector<uint8_t>{0xA0, 2, 0, 0, 0, 0xA1, 1});
    EXPECT_EQ(v2->version, 2u);
    EXPECT_EQ(v2->shader_type, ShaderType::Fragment);
}

TEST(AgalParse, TrailingPartialTokenIsAReadErrorAfterTheFirstTokenIsChecked) {
    asm_::Program p(false);
    p.raw(0x00, dest(TEMP), src(ATTR), 0);
    // Ten zero bytes begin a second token but stop short of the 24 bytes a token takes.
    p.bytes.resize(p.bytes.size() + 10);
    auto r = parse_bytecode(p.bytes);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, AgalErrorKind::ReadError);
    // The first token is validated before the short rest is noticed.
    asm_::Program q(false);
    q.raw(0x00, dest(CONST), src(ATTR), 0);
    q.bytes.resize(q.bytes.size() + 10);
    EXPECT_EQ(parse_bytecode(q.bytes).error().kind, AgalErrorKind::WriteConstantRegister);
}

// Every error a token can raise, with its fields.
TEST(AgalParse, TokenErrors) {
    // A token is opcode, destination, source A and source B, kept as 64-bit values so that one
    // array holds all four; the loop below narrows the first two. In a sampler field the register
    // type starts at bit 32, dimension at 44, wrapping at 52, mipmap at 56 and filter at 60, so
    // uint64_t(6) << 60 sets filter 6 and leaves the others alone.
    struct Case {
        const char* what;
        bool fragment;
        std::vector<std::array<uint64_t, 4>> tokens;
        AgalError error;
    };
    using K = AgalErrorKind;
    const auto V = ShaderType::Vertex, F = ShaderType::Fragment;
    // The error's numbers are, in order, the operand (0 for the opcode or destination, 1 for
    // source A, 2 for source B or the sampler), the token counted from 1, and after the program
    // type the offending value with its field name where there is one. So {InvalidOpcode, 0, 2, F,
    // 43} is opcode 0x2B in the second token. Source B of mov is checked although mov takes one
    // source: an output register there is an error at operand 2.
    const std::vector<Case> cases = {
        {"opcode 0x2B in token 2",
         true,
         {{0x00, dest(TEMP), src(VARY), 0}, {0x2B, 0, 0, 0}},
         {K::InvalidOpcode, 0, 2, F, 43}},
        {"opcode 0x22", false, {{0x22, 0, 0, 0}}, {K::InvalidOpcode, 0, 1, V, 0x22}},
        {"opcode above 0x2D", false, {{0x2E, 0, 0, 0}}, {K::InvalidOpcode, 0, 1, V, 0x2E}},
        {"mov into a constant",
         false,
         {{0x00, dest(CONST), src(ATTR), 0}},
         {K::WriteConstantRegister, 0, 1, V}},
        {"mov into an attribute",
         false,
         {{0x00, dest(ATTR), src(ATTR), 0}},
         {K::WriteAttributeRegister, 0, 1, V}},
        {"mov into a sampler", true, {{0x00, dest(SAMP), src(VARY), 0}}, {K::WriteSamplerRegister, 0, 1, F}},
        {"mov into a fragment register",
         true,
         {{0x00, dest(FRAG), src(VARY), 0}},
         {K::WriteFragmentRegister, 0, 1, F}},
        {"source B of mov reads an output",
         false,
         {{0x00, dest(TEMP), src(ATTR), src(OUT)}},
         {K::ReadOutputRegister, 2, 1, V}},
        {"source A reads a sampler",
         true,
         {{0x01, dest(TEMP), src(SAMP), src(VARY)}},
         {K::SamplerRegisterAsSource, 1, 1, F}},
        {"source A reads a fragment register",
         true,
         {{0x01, dest(TEMP), src(FRAG), src(VARY)}},
         {K::FragmentRegisterAsSource, 1, 1, F}},
        {"indirect in a fragment program",
         true,
         {{0x00, dest(TEMP), indirect(CONST, TEMP, 0, 4), 0}},
         {K::IndirectNotAllowed, 1, 1, F}},
        {"indirect on a temporary",
         false,
         {{0x00, dest(TEMP), indirect(TEMP, ATTR, 0, 0), 0}},
         {K::IndirectOnlyIntoConstants, 1, 1, V}},
        {"tex's source A reads an output",
         true,
         {{0x28, dest(TEMP), src(OUT), uint64_t(SAMP) << 32}},
         {K::ReadOutputRegister, 1, 1, F}},
        {"destination register type 7",
         false,
         {{0x00, dest(7), src(ATTR), 0}},
         {K::InvalidFieldValue, 0, 1, V, 7, "register_type"}},
        {"index register type 9",
         false,
         {{0x00, dest(TEMP), indirect(CONST, 9, 0, 0), 0}},
         {K::InvalidFieldValue, 1, 1, V, 9, "index_type"}},
        {"sampler filter 6",
         true,
         {{0x28, dest(TEMP), src(VARY), uint64_t(SAMP) << 32 | uint64_t(6) << 60}},
         {K::InvalidFieldValue, 2, 1, F, 6, "filter"}},
        {"sampler wrapping 4",
         true,
         {{0x28, dest(TEMP), src(VARY), uint64_t(SAMP) << 32 | uint64_t(4) << 52}},
         {K::InvalidFieldValue, 2, 1, F, 4, "wrapping"}},
        {"sampler mipmap 3",
         true,
         {{0x28, dest(TEMP), src(VARY), uint64_t(SAMP) << 32 | uint64_t(3) << 56}},
         {K::InvalidFieldValue, 2, 1, F, 3, "mipmap"}},
        {"sampler dimension 2",
         true,
         {{0x28, dest(TEMP), src(VARY), uint64_t(SAMP) << 32 | uint64_t(2) << 44}},
         {K::InvalidFieldValue, 2, 1, F, 2, "dimension"}},
    };
    for (const auto& c : cases) {
        asm_::Program p(c.fragment);
        for (const auto& t : c.tokens)
            p.raw(static_cast<uint32_t>(t[0]), static_cast<uint32_t>(t[1]), t[2], t[3]);
        auto r = parse_bytecode(p.bytes);
        ASSERT_FALSE(r.has_value()) << c.what;
        // Compares the whole error, so the right kind reported for the wrong operand, token or
        // value still fails.
        EXPECT_EQ(r.error(), c.error) << c.what << ": " << debug_string(r.error());
    }
}

// The counterpart of the error table: fields an opcode has no use for may hold what would be
// refused elsewhere. A constant destination is an error for mov but passes for kil and ife, and
// els takes an output and a sampler as sources.
TEST(AgalParse, AcceptedTokens) {
    struct Case {
        const char* what;
        bool fragment;
        std::array<uint64_t, 4> token;
    };
    // In the last row bit 50 is the ignore flag among the sampler's special bits, which begin at
    // bit 48.
    const std::vector<Case> cases = {
        // kil's destination is not validated.
        {"kil with a constant destination", true, {0x27, dest(CONST), src(VARY), 0}},
        {"vc[va0.x+4] in a vertex program", false, {0x00, dest(TEMP), indirect(CONST, ATTR, 0, 4), 0}},
        {"ife with a constant destination", false, {0x1C, dest(CONST), src(ATTR), src(CONST)}},
        {"els with garbage sources", false, {0x20, 0, src(OUT), src(SAMP)}},
        // Writing a varying passes the parser in either program type.
        {"fragment writes a varying", true, {0x00, dest(VARY), src(VARY), 0}},
        {"tex ignoring its sampler",
         true,
         {0x28, dest(TEMP), src(VARY), uint64_t(SAMP) << 32 | uint64_t(1) << 50}},
    };
    for (const auto& c : cases) {
        asm_::Program p(c.fragment);
        p.raw(static_cast<uint32_t>(c.token[0]), static_cast<uint32_t>(c.token[1]), c.token[2], c.token[3]);
        auto r = parse_bytecode(p.bytes);
        EXPECT_TRUE(r.has_value()) << c.what << ": " << (r ? "" : debug_string(r.error()));
    }
}

// Uses a different value for almost every field, so that two fields swapped or read at the wrong
// shift show up in the comparison.
TEST(AgalParse, FieldsDecode) {
    auto bytes = assemble(
        "mov vt1.xz, vc[va3.w+200].yzxw\n"
        "tex ft2.w, v1, fs6 <cube, linear, miplinear, repeat_u_clamp_v, ignoresampler, -3>\n",
        false);
    // tex in a vertex program parses (check_limits refuses it).
    auto r = parse_bytecode(bytes);
    ASSERT_TRUE(r.has_value()) << debug_string(r.error());
    ASSERT_EQ(r->tokens.size(), 2u);
    const Token& m = r->tokens[0];
    EXPECT_EQ(m.opcode, Opcode::Mov);
    EXPECT_EQ(m.dest, (DestField{MASK_X | MASK_Z, 1, RegisterType::Temporary}));
    // The first 3 is the index register va3 and the later 3 its component w. The swizzle .yzxw
    // packs as 1 + (2 << 2) + (0 << 4) + (3 << 6) = 201, or 0xC9. The offset 200 is above 127, so
    // it also shows that the offset byte is read as unsigned.
    EXPECT_EQ(m.source1,
              (SourceField{3, 200, 0xC9, RegisterType::Constant, RegisterType::Attribute, 3, true}));
    // The slot mov leaves empty still decodes as an ordinary source; in the tex token below, the
    // same slot holds a sampler instead.
    EXPECT_EQ(m.source2.kind, Source2::Kind::Source);
    const Token& t = r->tokens[1];
    ASSERT_EQ(t.source2.kind, Source2::Kind::Sampler);
    // Unlike the offset of an indirect source, the bias is signed: the -3 in the text must come
    // back as -3.
    EXPECT_EQ(t.source2.sampler,
              (SamplerField{Filter::Linear, Mipmap::Linear, Wrapping::RepeatUClampV, Dimension::Cube,
                            Special{true}, -3, 6, RegisterType::Sampler}));
    EXPECT_EQ(
        debug_string(t.source2.sampler),
        "SamplerField { filter: Linear, mipmap: Linear, wrapping: RepeatUClampV, dimension: Cube, special: "
        "Special { ignore_sampler: true }, texture_lod_bias: -3, reg_num: 6, reg_type: Sampler }");
    EXPECT_EQ(debug_string(m.dest), "DestField { write_mask: X | Z, reg_num: 1, register_type: Temporary }");
}

TEST(AgalParse, EveryOpcodeRoundTripsThroughTheAssembler) {
    const char* all[] = {"mov", "add", "sub", "mul", "div", "rcp", "min", "max", "frc", "sqt", "rsq",
                         "pow", "log", "exp", "nrm", "sin", "cos", "crs", "dp3", "dp4", "abs", "neg",
                         "sat", "m33", "m44", "m34", "ddx", "ddy", "sge", "slt", "seq", "sne"};
    std::string text;
    // One operand pattern serves all these names, because the assembler also takes a second source
    // for one-source instructions such as mov.
    for (const char* op : all) text += std::string(op) + " ft0, v0, fc0\n";
    text += "ife v0, fc0\nels\neif\nkil ft0.x\ntex ft0, v0, fs0 <2d>\n";
    auto r = parse_bytecode(assemble(text, true));
    ASSERT_TRUE(r.has_value()) << debug_string(r.error());
    // 32 names plus ife, els, eif, kil and tex make 37 tokens. The count must hold before the loop
    // pairs token i with name i.
    ASSERT_EQ(r->tokens.size(), std::size(all) + 5);
    for (size_t i = 0; i < std::size(all); ++i) EXPECT_EQ(mnemonic(r->tokens[i].opcode), all[i]);
    EXPECT_EQ(r->tokens.back().opcode, Opcode::Tex);
    EXPECT_EQ(opcode_from_mnemonic("m34"), Opcode::M34);
    EXPECT_FALSE(opcode_from_word(0x2B).has_value());
}

TEST(AgalLimits, Refusals) {
    struct Case {
        const char* what;
        const char* text;
        bool fragment;
        uint32_t version;
        std::optional<AgalError> error;
    };
    using K = AgalErrorKind;
    const auto V = ShaderType::Vertex, F = ShaderType::Fragment;
    // Rows mostly come in pairs around a limit: 128 vertex and 28 fragment constants, 8
    // temporaries in version 1 and 26 in version 2. A matrix reads several registers in a row, so
    // m44 at vc125 would reach vc128 and is refused, with the first register, 125, in the error.
    // Operands here go further than in the parser's errors: 3 is the index register and 4 the
    // sampler.
    const std::vector<Case> cases = {
        {"vc127", "mov op, vc127", false, 1, std::nullopt},
        {"vc128", "mov op, vc128", false, 1, AgalError{K::RegisterOutOfRange, 1, 1, V, 128}},
        {"fc27", "mov oc, fc27", true, 1, std::nullopt},
        {"fc28", "mov oc, fc28", true, 2, AgalError{K::RegisterOutOfRange, 1, 1, F, 28}},
        {"vt8 in version 1", "mov vt8, va0", false, 1, AgalError{K::RegisterOutOfRange, 0, 1, V, 8}},
        {"vt25 in version 2", "mov vt25, va0", false, 2, std::nullopt},
        {"vt26 in version 2", "mov op, vt26", false, 2, AgalError{K::RegisterOutOfRange, 1, 1, V, 26}},
        {"va8", "mov op, va8", false, 1, AgalError{K::RegisterOutOfRange, 1, 1, V, 8}},
        {"v8 in version 1", "mov v8, va0", false, 1, AgalError{K::RegisterOutOfRange, 0, 1, V, 8}},
        {"v9 in version 2", "mov v9, va0", false, 2, std::nullopt},
        {"op1", "mov op1, va0", false, 1, AgalError{K::RegisterOutOfRange, 0, 1, V, 1}},
        {"m44 reading vc124..127", "m44 op, va0, vc124", false, 1, std::nullopt},
        {"m44 reading vc125..128", "m44 op, va0, vc125", false, 1,
         AgalError{K::RegisterOutOfRange, 2, 1, V, 125}},
        {"m33 reading fc25..27", "m33 ft0, v0, fc25", true, 1, std::nullopt},
        {"indirect clamps when run: only the index is checked", "mov op, vc[va0.x+255]", false, 1,
         std::nullopt},
        {"index register va9", "mov op, vc[va9.x+0]", false, 1, AgalError{K::RegisterOutOfRange, 3, 1, V, 9}},
        {"fs8", "tex oc, v0, fs8 <2d>", true, 1, AgalError{K::RegisterOutOfRange, 4, 1, F, 8}},
        {"tex in a vertex program", "tex vt0, va0, fs0 <2d>", false, 1,
         AgalError{K::FragmentOnlyOpcode, 0, 1, V, 0x28}},
        {"kil in a vertex program", "kil va0.x", false, 1, AgalError{K::FragmentOnlyOpcode, 0, 1, V, 0x27}},
        {"ddx in a vertex program", "ddx vt0, va0", false, 1,
         AgalError{K::FragmentOnlyOpcode, 0, 1, V, 0x1A}},
        {"ddy in a vertex program", "ddy vt0, va0", false, 1,
         AgalError{K::FragmentOnlyOpcode, 0, 1, V, 0x1B}},
        {"fragment writes a varying", "mov v0, fc0", true, 1, AgalError{K::WriteVaryingRegister, 0, 1, F}},
        {"fragment reads an attribute", "add ft0, fc0, va1", true, 1,
         AgalError{K::ReadAttributeRegister, 2, 1, F}},
        // Source B of a one-source instruction is zero (attribute 0) and not read.
        {"fragment mov keeps B zero", "mov oc, v0", true, 1, std::nullopt},
    };
    for (const auto& c : cases) {
        auto p = parse_bytecode(assemble(c.text, c.fragment, c.version));
        // Each row has to pass the parser first, so that the verdict below is that of check_limits
        // alone.
        ASSERT_TRUE(p.has_value()) << c.what << ": " << debug_string(p.error());
        auto r = check_limits(*p);
        if (!c.error) {
            EXPECT_TRUE(r.has_value()) << c.what << ": " << debug_string(r.error());
        } else {
            ASSERT_FALSE(r.has_value()) << c.what;
            EXPECT_EQ(r.error(), *c.error) << c.what << ": " << debug_string(r.error());
        }
    }
}

TEST(AgalAsm, ReportsBadInput) {
    EXPECT_FALSE(asm_::assemble("mvo vt0, va0", false).has_value());
    EXPECT_FALSE(asm_::assemble("mov vq0, va0", false).has_value());
    EXPECT_FALSE(asm_::assemble("mov vt0, va0.xq", false).has_value());
    // Four operands are needed to get this error, since mov with three assembles. The good first
    // line shows that lines are counted from 1.
    EXPECT_EQ(asm_::assemble("mov vt0, va0\nmov vt0, va0, va1, va2", false).error(),
              "line 2: too many operands");
}

}  // namespace
