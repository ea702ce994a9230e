/*
 * Checks that the script strings of the Stage3D enums survive a trip through script_string and
 * from_wstr, in narrow and in 16-bit text, and that near misses are refused. A shared template
 * walks enum values by number, so it relies on enumerators that run from 0 without gaps. The other
 * tests pin single spellings and the exact debug text, including that of the AGAL errors.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/agal_error.hpp"
#include "render/stage3d.hpp"

using namespace vindle::render;
using vindle::wstr::from_wstr;
using vindle::wstr::WStr;

namespace {

// The same text as 16-bit code units.
struct Wide {
    // One unit per char, so this equals the narrow text only for ASCII.
    std::vector<uint16_t> units;
    explicit Wide(std::string_view s) : units(s.begin(), s.end()) {}
    // The span points into `units`, so the Wide must outlive its use; a temporary lasts until the
    // end of the full expression, which covers the calls here.
    WStr view() const { return WStr::from_units(std::span<const uint16_t>(units)); }
};

// `count` must equal the number of enumerators: a smaller one leaves the last values untested.
template <typename T>
void expect_round_trip(size_t count) {
    for (size_t i = 0; i < count; ++i) {
        auto v = static_cast<T>(i);
        std::string_view text = script_string(v);
        EXPECT_EQ(from_wstr<T>(WStr(text)), v) << text;
        EXPECT_EQ(from_wstr<T>(Wide(text).view()), v) << text;
        EXPECT_FALSE(from_wstr<T>(WStr(std::string(text) + " ")).has_value()) << text;
    }
    EXPECT_FALSE(from_wstr<T>(WStr("")).has_value());
}

TEST(Stage3DEnums, EveryScriptStringParsesInEitherWidth) {
    expect_round_trip<Context3DTextureFormat>(6);
    expect_round_trip<Context3DBlendFactor>(10);
    expect_round_trip<Context3DCompareMode>(8);
    expect_round_trip<Context3DStencilAction>(8);
    expect_round_trip<Context3DTriangleFace>(4);
    expect_round_trip<ProgramType>(2);
}

TEST(Stage3DEnums, MatchingIsExact) {
    EXPECT_EQ(from_wstr<Context3DCompareMode>(WStr("lessEqual")), Context3DCompareMode::LessEqual);
    EXPECT_FALSE(from_wstr<Context3DCompareMode>(WStr("lessequal")).has_value());
    EXPECT_EQ(from_wstr<Context3DTriangleFace>(WStr("frontAndBack")), Context3DTriangleFace::FrontAndBack);
    EXPECT_FALSE(from_wstr<Context3DTriangleFace>(WStr("frontandback")).has_value());
    // The script spelling differs from the enumerator's name, so the name alone is refused on the
    // next line.
    EXPECT_EQ(from_wstr<Context3DTextureFormat>(WStr("bgraPacked4444")), Context3DTextureFormat::BgraPacked);
    EXPECT_FALSE(from_wstr<Context3DTextureFormat>(WStr("bgraPacked")).has_value());
    EXPECT_EQ(from_wstr<Context3DBlendFactor>(Wide("oneMinusSourceAlpha").view()),
              Context3DBlendFactor::OneMinusSourceAlpha);
    EXPECT_FALSE(from_wstr<ProgramType>(WStr(" vertex")).has_value());
    EXPECT_EQ(debug_name(Context3DTextureFormat::RgbaHalfFloat), "RgbaHalfFloat");
    EXPECT_EQ(debug_name(Context3DCommandKind::SetStencilReferenceValue), "SetStencilReferenceValue");
}

TEST(Stage3DEnums, AgalErrorDebugForms) {
    using agal::AgalError;
    using agal::AgalErrorKind;
    using agal::ShaderType;
    // Operand 0 is not printed for this kind, while 2 is the token and 43 the value.
    EXPECT_EQ(agal::debug_string(AgalError{AgalErrorKind::InvalidOpcode, 0, 2, ShaderType::Fragment, 43, {}}),
              "InvalidOpcode { value: 43, token: 2, shader_type: Fragment }");
    EXPECT_EQ(
        agal::debug_string(AgalError{AgalErrorKind::ReadOutputRegister, 2, 1, ShaderType::Vertex, 0, {}}),
        "ReadOutputRegister { operand: 2, token: 1, shader_type: Vertex }");
    EXPECT_EQ(agal::debug_string(AgalError{AgalErrorKind::EmptyProgram}), "EmptyProgram");
    EXPECT_EQ(agal::to_string(ShaderType::Fragment), "fragment");
}

}  // namespace
