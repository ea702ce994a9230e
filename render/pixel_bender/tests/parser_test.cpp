/*
 * Tests the parser's building blocks one at a time on small hand-made inputs, without assembling
 * whole kernels, and ends with the shader handle. Most tests loop over a table of cases; `meta`
 * and `normal_param` build minimal values for those that need a shader. The metadata test grows
 * one shader step by step, so its stages depend on their order.
 */
#include "render/pixel_bender/parser.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace vindle::pixel_bender {
namespace {

using C = PixelBenderRegChannel;

TEST(PixelBenderParser, ReadDstRegDecodesIndexKindAndMask) {
    struct Case {
        uint16_t reg;
        uint8_t mask;
        uint32_t index;
        PixelBenderRegKind kind;
        std::vector<C> channels;
    };
    // The top bit of the register word gives the kind and the other 15 the index: 0x8003 is int
    // register 3. Mask bit 3 stands for R down to bit 0 for A, so 0x5 (binary 0101) selects G and
    // A, and an empty mask gives no channels.
    const Case cases[] = {
        {0x8003, 0xF, 3, PixelBenderRegKind::Int, {C::R, C::G, C::B, C::A}},
        {0x0002, 0x5, 2, PixelBenderRegKind::Float, {C::G, C::A}},
        {0x0007, 0x0, 7, PixelBenderRegKind::Float, {}},
        {0xFFFF, 0x8, 32767, PixelBenderRegKind::Int, {C::R}},
        {0x0001, 0xF2, 1, PixelBenderRegKind::Float, {C::B}},  // bits above bit 3 are not looked at
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reg);
        const PixelBenderReg r = read_dst_reg(c.reg, c.mask);
        EXPECT_EQ(r.index, c.index);
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.channels, c.channels);
    }
}

TEST(PixelBenderParser, ReadStringStopsBehindTheNul) {
    struct Case {
        std::vector<uint8_t> bytes;
        std::string text;
        size_t pos_after;
    };
    // Each byte is one character with the code point of its value, written out as UTF-8: 0xE9
    // becomes C3 A9. The position counts bytes read including the NUL, so the 0x64 behind it in
    // the first case is left for the next read.
    const Case cases[] = {
        {{0x61, 0x62, 0x63, 0x00, 0x64}, "abc", 4},
        {{0x41, 0xE9, 0x00}, "A\xC3\xA9", 3},
        {{0x00}, "", 1},
        {{0xFF, 0x80, 0x00}, "\xC3\xBF\xC2\x80", 3},
    };
    for (const auto& c : cases) {
        ByteCodeReader reader{c.bytes};
        auto s = read_string(reader);
        ASSERT_TRUE(s.has_value()) << c.text;
        EXPECT_EQ(*s, c.text);
        EXPECT_EQ(reader.pos, c.pos_after);
    }
}

TEST(PixelBenderParser, ReadStringWithoutNulIsTheEndOfDataError) {
    const std::vector<uint8_t> bytes = {0x61, 0x62};
    ByteCodeReader reader{bytes};
    auto s = read_string(reader);
    ASSERT_FALSE(s.has_value());
    EXPECT_EQ(s.error().kind, PixelBenderParsingErrorKind::IoError);
    EXPECT_EQ(to_string(s.error()), "IO error: failed to fill whole buffer");
    EXPECT_TRUE(reader.at_end());
    // Both bytes were consumed in the search for the NUL, and the failing read itself does not
    // advance.
    EXPECT_EQ(reader.pos, 2u);
    // A second read from the end fails the same way.
    EXPECT_FALSE(reader.read_u8().has_value());
    EXPECT_EQ(reader.pos, 2u);
}

// Builds a one-int record; tests tell the records apart by key and value.
PixelBenderMetadata meta(std::string key, int16_t v) {
    return {std::move(key), PixelBenderType{PixelBenderTypeOpcode::TInt, {}, {v}, {}}, false};
}

PixelBenderNormalParam normal_param(std::string name, PixelBenderParamQualifier q) {
    PixelBenderNormalParam p;
    p.qualifier = q;
    p.param_type = PixelBenderTypeOpcode::TFloat4;
    p.reg = read_dst_reg(0, 0xF);
    p.name = std::move(name);
    return p;
}

TEST(PixelBenderParser, ApplyMetadataGivesRecordsToTheNearestOwner) {
    PixelBenderShader shader;
    // There is no parameter yet, so the kernel itself is the owner and takes the records in their
    // order.
    std::vector<PixelBenderMetadata> pending = {meta("namespace", 1), meta("version", 2)};
    apply_metadata(shader, pending);
    EXPECT_TRUE(pending.empty());
    ASSERT_EQ(shader.metadata.size(), 2u);
    EXPECT_EQ(shader.metadata[1].key, "version");

    shader.params.emplace_back(normal_param("amount", PixelBenderParamQualifier::Input));
    // The list can be filled again because `apply_metadata` has just emptied it.
    pending = {meta("defaultValue", 3)};
    apply_metadata(shader, pending);
    EXPECT_TRUE(pending.empty());
    EXPECT_EQ(shader.metadata.size(), 2u);  // the kernel's own list is untouched
    const auto& amount = std::get<PixelBenderNormalParam>(shader.params[0]);
    ASSERT_EQ(amount.metadata.size(), 1u);
    EXPECT_EQ(amount.metadata[0].key, "defaultValue");

    // Records after an image input have no owner: dropped, nothing else changes.
    shader.params.emplace_back(PixelBenderTextureParam{0, 4, "src"});
    pending = {meta("orphan", 4)};
    // A full copy, so that the comparison below covers every field, the metadata of `amount`
    // included.
    const PixelBenderShader before = shader;
    apply_metadata(shader, pending);
    EXPECT_TRUE(pending.empty());
    EXPECT_EQ(shader, before);
}

TEST(PixelBenderParser, ErrorTexts) {
    using K = PixelBenderParsingErrorKind;
    EXPECT_EQ(to_string({K::InvalidConditionalRegisterKind, {}}), "Invalid conditional register kind");
    EXPECT_EQ(to_string({K::IncompatibleRegisterKinds, {}}), "Incompatible register kinds");
    EXPECT_EQ(to_string({K::UnsupportedRegisterKinds, {}}), "Unsupported register kinds for opcode");
    EXPECT_EQ(to_string({K::MissingOutputParameter, {}}), "Missing output parameter");
    // This kind appends `detail` after its prefix, while the four above have fixed texts.
    EXPECT_EQ(to_string({K::Utf8Error, "invalid utf-8 sequence of 1 bytes from index 0"}),
              "UTF-8 error: invalid utf-8 sequence of 1 bytes from index 0");
}

TEST(PixelBenderParser, OpcodeBytes) {
    struct Case {
        uint8_t byte;
        bool is_opcode;
        std::string_view name;
    };
    // Covers both ends of the two opcode ranges and the bytes right next to them: 0x3E is the last
    // of the low range and 0x3F is refused, as are 0x9F and 0xA6 around the high one.
    const Case cases[] = {{0x00, true, "Nop"},
                          {0x27, true, "CrossProduct"},
                          {0x3E, true, "BoolAll"},
                          {0x3F, false, ""},
                          {0x9F, false, ""},
                          {0xA0, true, "PBJMeta1"},
                          {0xA5, true, "Version"},
                          {0xA6, false, ""},
                          {0x32, true, "LoadIntOrFloat"}};
    for (const auto& c : cases) {
        Opcode op = Opcode::Nop;
        EXPECT_EQ(opcode_from_byte(c.byte, op), c.is_opcode) << int(c.byte);
        // The name is compared only for accepted bytes, since `op` holds no meaningful result
        // after a refusal.
        if (c.is_opcode) {
            EXPECT_EQ(opcode_name(op), c.name);
        }
    }
}

TEST(PixelBenderParser, ParsedShaderHandsBackItsShader) {
    PixelBenderShader shader;
    shader.name = "invert";
    shader.params.emplace_back(normal_param("dst", PixelBenderParamQualifier::Output));
    shader.operations.push_back(Operation::normal(Opcode::Mov, read_dst_reg(0, 0xF), read_dst_reg(1, 0xF)));
    auto handle = render::PixelBenderShaderHandle::make<ParsedShader>(shader);
    EXPECT_EQ(handle->parsed_shader(), shader);
    // `rfind` with position 0 can match only at the very start, so this is a prefix check that
    // leaves the rest of the text open.
    EXPECT_EQ(
        handle.debug_text().rfind("PixelBenderShaderHandle(ParsedShader { shader: PixelBenderShader { name: "
                                  "\"invert\"",
                                  0),
        0u);
    EXPECT_NE(handle.debug_text().find("Normal { opcode: Mov"), std::string::npos);
}

}  // namespace
}  // namespace vindle::pixel_bender
