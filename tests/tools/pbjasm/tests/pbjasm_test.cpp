// pbjasm against the byte-code reader: whole shader models written out and read
// back, and the text form giving the same bytes as the model it describes.
#include <gtest/gtest.h>

#include "render/pixel_bender/parser.hpp"
#include "render/pixelbender/testing/kernels.hpp"
#include "tests/tools/pbjasm/pbjasm.hpp"

namespace vindle::tests::pbjasm {
namespace {

namespace k = vindle::pixelbender::testing;

// Each call fills only the vector or string its type reads and passes the other two empty.
PixelBenderMetadata meta(std::string key, PixelBenderTypeOpcode type, std::vector<float> floats,
                         std::vector<int16_t> ints, std::string text, bool meta2) {
    return {std::move(key), PixelBenderType{type, std::move(floats), std::move(ints), std::move(text)},
            meta2};
}

TEST(Pbjasm, ShaderModelsRoundTrip) {
    using T = PixelBenderTypeOpcode;
    PixelBenderShader with_meta = k::color_transform_kernel();
    // A negative version and name bytes outside ASCII must come back unchanged, since the models
    // are compared whole.
    with_meta.version = -2;
    with_meta.name = "Caf\xC3\xA9 \xE2\x82\xAC";  // UTF-8 beyond Latin-1 stays as it is
    with_meta.metadata = {meta("namespace", T::TString, {}, {}, "vindle \xC3\xA9t\xC3\xA9", false),
                          meta("version", T::TInt, {}, {-3}, {}, true)};
    // std::get throws unless the fourth parameter is a normal one, so this depends on the
    // parameter order in color_transform_kernel.
    auto& scale = std::get<PixelBenderNormalParam>(with_meta.params[3]);
    // 3.0e9 lies beyond the int32 range yet is exact as a float, so plain equality holds. The bool
    // values -1 and 32767 must survive as numbers and not collapse to 1, and nine different matrix
    // entries would expose a swapped order.
    scale.metadata = {meta("defaultValue", T::TFloat4, {0.5f, -1.0f, 3.0e9f, 0.0f}, {}, {}, true),
                      meta("flags", T::TBool4, {}, {1, 0, -1, 32767}, {}, false),
                      meta("m", T::TFloat3x3, {1, 2, 3, 4, 5, 6, 7, 8, 9}, {}, {}, false)};
    const PixelBenderShader cases[] = {k::invert_kernel(), k::color_transform_kernel(), k::branchy_kernel(),
                                       with_meta};
    for (const auto& shader : cases) {
        SCOPED_TRACE(shader.name);
        auto parsed = parse_shader(encode(shader));
        // A failed ASSERT leaves the whole test, so the later cases do not run, and the parsed
        // value is never read when there is none.
        ASSERT_TRUE(parsed.has_value()) << to_string(parsed.error());
        EXPECT_EQ(*parsed, shader) << debug_text(*parsed) << "\n" << debug_text(shader);
    }
}

TEST(Pbjasm, TextGivesTheBytesOfItsModel) {
    // Both comment styles, ; and //, appear here and must leave no trace in the bytes.
    auto bytes = assemble(R"(
version 1
name "invert"            ; a comment
param in float2 f0.rg _OutCoord
texture 0 4 src
param out float4 f2.rgba dst   // another
sample_nearest f1.rgba f0.rg 0
load f2.rgb 1.0
sub f2.rgb f1.rgb
mov f2.a f1.a
)");
    ASSERT_TRUE(bytes.has_value()) << bytes.error();
    EXPECT_EQ(*bytes, encode(k::invert_kernel()));
}

TEST(Pbjasm, BadLinesNameTheirLine) {
    struct Case {
        std::string_view text;
        std::string_view error;
    };
    // The first case puts a valid line before the bad one, which shows that counting starts at 1.
    // The last uses 0x100, one above the largest byte, 0xFF.
    const Case cases[] = {
        {"version 1\nfrobnicate f0.r f1.r\n", "line 2: unknown record frobnicate"},
        {"mov f0.q f1.r\n", "line 1: mov takes dst and src"},
        {"param in float5 f0.r x\n", "line 1: param takes in|out, a type, a register and a name"},
        {"meta1 k float2 1\n", "line 1: wrong number of values"},
        {"bytes 0x100\n", "line 1: bad byte 0x100"},
    };
    for (const auto& c : cases) {
        auto bytes = assemble(c.text);
        ASSERT_FALSE(bytes.has_value()) << c.text;
        EXPECT_EQ(bytes.error(), c.error);
    }
}

}  // namespace
}  // namespace vindle::tests::pbjasm
