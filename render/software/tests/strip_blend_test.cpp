// The strip drawing layer's blends: each mode against its formula, the
// offscreen layer for Alpha and Erase inside Layer, the exact path at the top
// of a frame and its fallbacks inside masks and layers.

#include <gtest/gtest.h>

#include "render/software/tests/strip_fixtures.hpp"

namespace vindle::render_software::test {
namespace {

render::CommandList rect_list(swf::Color c, float w, float h, double x = 0, double y = 0) {
    render::CommandList l;
    l.draw_rect(c, matrix(w, 0, 0, h, x, y));
    return l;
}

// Backdrop `below` over the whole 4 × 4 part, then `above` under `mode`.
std::array<uint8_t, 4> blended(swf::Color below, swf::Color above, swf::BlendMode mode) {
    render::CommandList list = rect_list(below, 4, 4);
    list.blend(rect_list(above, 4, 4), render::RenderBlendMode::builtin(mode), render::TwipsRect{});
    return pixel(draw(std::move(list), 4, 4), 4, 1, 1);
}

float u(uint8_t v) { return float(v) / 255.0f; }
// Clamps before rounding, so the formulas below may leave the range 0 to 1: Add on green gives 120
// + 180 = 300 and becomes 255, Subtract on green gives −60 and becomes 0.
int b(float v) { return int(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); }

// channel takes the source and backdrop values and their alphas as 0 to 1; tolerance is in byte
// steps around the rounded result.
struct ModeCase {
    swf::BlendMode mode;
    std::function<float(float s, float d, float sa, float da)> channel;
    int tolerance;
};

TEST(StripBlend, OpaqueModesFollowTheirFormulas) {
    // The channels reach both sides of the branching formulas. S is below D in red and above it in
    // green and blue, and both colours have values on either side of one half, for Overlay and
    // HardLight.
    const swf::Color D{200, 120, 40, 255}, S{100, 180, 250, 255};
    const ModeCase cases[] = {
        {swf::BlendMode::Normal, [](float s, float, float, float) { return s; }, 0},
        {swf::BlendMode::Layer, [](float s, float, float, float) { return s; }, 0},
        {swf::BlendMode::Multiply, [](float s, float d, float, float) { return s * d; }, 2},
        {swf::BlendMode::Screen, [](float s, float d, float, float) { return s + d - s * d; }, 2},
        {swf::BlendMode::Lighten, [](float s, float d, float, float) { return std::max(s, d); }, 1},
        {swf::BlendMode::Darken, [](float s, float d, float, float) { return std::min(s, d); }, 1},
        {swf::BlendMode::Difference, [](float s, float d, float, float) { return std::fabs(s - d); }, 1},
        {swf::BlendMode::Add, [](float s, float d, float, float) { return s + d; }, 1},
        {swf::BlendMode::Subtract, [](float s, float d, float, float) { return d - s; }, 0},
        {swf::BlendMode::Invert, [](float, float d, float, float) { return 1 - d; }, 0},
        {swf::BlendMode::Overlay,
         [](float s, float d, float, float) { return d <= 0.5f ? 2 * s * d : 1 - 2 * (1 - s) * (1 - d); }, 2},
        {swf::BlendMode::HardLight,
         [](float s, float d, float, float) { return s <= 0.5f ? 2 * s * d : 1 - 2 * (1 - s) * (1 - d); }, 2},
    };
    for (const auto& c : cases) {
        const auto got = blended(D, S, c.mode);
        const uint8_t sv[3] = {S.r, S.g, S.b}, dv[3] = {D.r, D.g, D.b};
        // Both colours are opaque, so the alphas are passed as 1. Multiply on red expects 200 ×
        // 100 / 255 = 78.4, so 78 within 2.
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_NEAR(got[size_t(ch)], b(c.channel(u(sv[ch]), u(dv[ch]), 1, 1)), c.tolerance)
                << int(c.mode) << " channel " << ch;
        EXPECT_EQ(got[3], 255) << int(c.mode);
    }
}

TEST(StripBlend, ExactPixelFormulas) {
    struct Case {
        swf::BlendMode mode;
        std::array<uint8_t, 4> s, d, out;
    };
    // With partial alphas, Add sums the colours but combines alpha as 100 + 100 − 100 × 100 / 255
    // = 160.8, so 161. Erase scales all four channels by one minus the source alpha: 64 leaves
    // 191/255, and 50 becomes 37.45, stored as 37. Alpha scales by the source alpha, except that a
    // zero alpha leaves the backdrop as it was.
    const Case cases[] = {
        // Two opaque half-greys added: clamped opaque white-ish 255.
        {swf::BlendMode::Add, {128, 128, 128, 255}, {128, 128, 128, 255}, {255, 255, 255, 255}},
        // Partial alphas: colour may end above the alpha.
        {swf::BlendMode::Add, {100, 0, 0, 100}, {100, 0, 0, 100}, {200, 0, 0, 161}},
        {swf::BlendMode::Screen, {128, 0, 255, 255}, {128, 255, 0, 255}, {192, 255, 255, 255}},
        {swf::BlendMode::Subtract, {50, 200, 0, 255}, {100, 100, 100, 255}, {50, 0, 100, 255}},
        {swf::BlendMode::Invert, {0, 0, 0, 255}, {100, 0, 255, 255}, {155, 255, 0, 255}},
        {swf::BlendMode::Invert, {9, 9, 9, 0}, {100, 0, 255, 255}, {100, 0, 255, 255}},  // alpha 0 leaves it
        {swf::BlendMode::Alpha, {0, 0, 0, 128}, {200, 100, 50, 255}, {100, 50, 25, 128}},
        {swf::BlendMode::Alpha, {0, 0, 0, 0}, {200, 100, 50, 255}, {200, 100, 50, 255}},
        {swf::BlendMode::Erase, {0, 0, 0, 255}, {200, 100, 50, 255}, {0, 0, 0, 0}},
        {swf::BlendMode::Erase, {0, 0, 0, 64}, {200, 100, 50, 255}, {150, 75, 37, 191}},
    };
    for (const auto& c : cases) {
        // Seven pixels: the four-at-a-time loop and the tail give the same bytes.
        std::vector<uint8_t> src, dst;
        for (int i = 0; i < 7; ++i) {
            src.insert(src.end(), c.s.begin(), c.s.end());
            dst.insert(dst.end(), c.d.begin(), c.d.end());
        }
        // Blends in place: dst comes first and receives the result, the reverse of the s, d order
        // in the cases.
        ts::exact_blend_pixels(dst, src, c.mode);
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ((std::array<uint8_t, 4>{dst[size_t(i) * 4], dst[size_t(i) * 4 + 1],
                                              dst[size_t(i) * 4 + 2], dst[size_t(i) * 4 + 3]}),
                      c.out)
                << int(c.mode) << " pixel " << i;
    }
}

// Outside a Layer these modes must leave the backdrop as it was. The opaque black source would
// clear the pixel under Erase if the exact formula ran.
TEST(StripBlend, AlphaAndEraseAtTheTopDrawNothing) {
    for (auto mode : {swf::BlendMode::Alpha, swf::BlendMode::Erase}) {
        EXPECT_EQ(blended({200, 100, 50, 255}, {0, 0, 0, 255}, mode),
                  (std::array<uint8_t, 4>{200, 100, 50, 255}));
    }
}

TEST(StripBlend, EraseInsideALayerPunchesThroughTheLayerOnly) {
    // Backdrop blue; a Layer holding a red square and an Erase of its left half.
    render::CommandList inner = rect_list({255, 0, 0, 255}, 8, 8);
    // Covers columns 0 to 3, so the reads at x = 1 and x = 6 fall on either side of its edge.
    inner.blend(rect_list({0, 0, 0, 255}, 4, 8), render::RenderBlendMode::builtin(swf::BlendMode::Erase),
                render::TwipsRect{});
    render::CommandList list = rect_list({0, 0, 255, 255}, 8, 8);
    // The Layer gives Erase a surface of its own. The erased half is transparent when the layer is
    // laid over the blue, so blue stays.
    list.blend(std::move(inner), render::RenderBlendMode::builtin(swf::BlendMode::Layer),
               render::TwipsRect{});
    const auto px = draw(std::move(list), 8, 8);
    EXPECT_EQ(pixel(px, 8, 1, 4), (std::array<uint8_t, 4>{0, 0, 255, 255}));  // backdrop shows
    EXPECT_EQ(pixel(px, 8, 6, 4), (std::array<uint8_t, 4>{255, 0, 0, 255}));
    // Alpha inside a Layer keeps the layer where the source is opaque.
    render::CommandList inner2 = rect_list({255, 0, 0, 255}, 8, 8);
    // The Alpha source is opaque in the left half, so red at x = 1 is scaled by 255/255 and stays.
    inner2.blend(rect_list({0, 0, 0, 255}, 4, 8), render::RenderBlendMode::builtin(swf::BlendMode::Alpha),
                 render::TwipsRect{});
    render::CommandList list2 = rect_list({0, 0, 255, 255}, 8, 8);
    list2.blend(std::move(inner2), render::RenderBlendMode::builtin(swf::BlendMode::Layer),
                render::TwipsRect{});
    const auto px2 = draw(std::move(list2), 8, 8);
    EXPECT_EQ(pixel(px2, 8, 1, 4), (std::array<uint8_t, 4>{255, 0, 0, 255}));
}

TEST(StripBlend, SubtractFallsBackToNormalWithAWarningInsideAMask) {
    ts::Tarnstrip tarnstrip;
    ts::Warned warned;
    render::CommandList list = rect_list({100, 100, 100, 255}, 4, 4);
    // The mask commands keep an order: push, draw the mask shape, activate, draw the content,
    // deactivate, draw the mask shape again, pop. The blend has to sit between activate and
    // deactivate to meet the fallback.
    list.commands.push_back(render::PushMask{});
    list.draw_rect({0, 0, 0, 255}, matrix(4, 0, 0, 4, 0, 0));
    list.commands.push_back(render::ActivateMask{});
    list.blend(rect_list({50, 200, 0, 255}, 4, 4), render::RenderBlendMode::builtin(swf::BlendMode::Subtract),
               render::TwipsRect{});
    list.commands.push_back(render::DeactivateMask{});
    list.draw_rect({0, 0, 0, 255}, matrix(4, 0, 0, 4, 0, 0));
    list.commands.push_back(render::PopMask{});
    auto px = ts::render_part(tarnstrip, warned, std::move(list), 0, 0, 4, 4, CLEAR, true);
    ASSERT_TRUE(px);
    // Normal leaves the source colour. A real subtraction would have given 50, 0, 100, so green
    // and blue tell the two apart while red does not.
    EXPECT_EQ(pixel(*px, 4, 1, 1), (std::array<uint8_t, 4>{50, 200, 0, 255}));
    EXPECT_TRUE(warned.contains("the subtract and invert blend modes"));
}

TEST(StripBlend, ExactBlendFlattensWhatWasDrawnBefore) {
    // Subtract at the top of a frame subtracts from the clear colour and the shapes drawn before.
    ts::Tarnstrip tarnstrip;
    ts::Warned warned;
    // Covers the left two columns, so the right two still show the clear colour when the blend
    // runs.
    render::CommandList list = rect_list({100, 100, 100, 255}, 2, 4);
    list.blend(rect_list({30, 30, 30, 255}, 4, 4), render::RenderBlendMode::builtin(swf::BlendMode::Subtract),
               render::TwipsRect{});
    auto px =
        ts::render_part(tarnstrip, warned, std::move(list), 0, 0, 4, 4, swf::Color{50, 60, 70, 255}, true);
    ASSERT_TRUE(px);
    // On the left the drawn shape gives 100 − 30 = 70. On the right the clear colour 50, 60, 70
    // less 30 gives 20, 30, 40.
    EXPECT_EQ(pixel(*px, 4, 0, 0), (std::array<uint8_t, 4>{70, 70, 70, 255}));
    EXPECT_EQ(pixel(*px, 4, 3, 0), (std::array<uint8_t, 4>{20, 30, 40, 255}));
    // An empty set shows that the exact path ran, since the fallback adds a warning.
    EXPECT_TRUE(warned.empty());
}

TEST(StripBlend, ShaderBlendsDrawUnblendedAndWarnOnce) {
    ts::Tarnstrip tarnstrip;
    ts::Warned warned;
    render::CommandList list = rect_list({0, 0, 255, 255}, 4, 4);
    // Two blends with an empty shader handle meet the same unsupported case; the comparison at the
    // end wants one entry, not two.
    for (int i = 0; i < 2; ++i)
        list.blend(rect_list({255, 0, 0, 255}, 2, 4),
                   render::RenderBlendMode::shader(
                       render::PixelBenderShaderHandle(std::shared_ptr<render::PixelBenderShaderImpl>())),
                   render::TwipsRect{});
    auto px = ts::render_part(tarnstrip, warned, std::move(list), 0, 0, 4, 4, CLEAR, true);
    ASSERT_TRUE(px);
    EXPECT_EQ(pixel(*px, 4, 0, 0), (std::array<uint8_t, 4>{255, 0, 0, 255}));
    EXPECT_EQ(warned, (ts::Warned{"Pixel Bender blend shaders"}));
}

// The nesting matters: the same Subtract at the top of the frame would be drawn exactly and leave
// no warning, as in the flattening test above.
TEST(StripBlend, PlainLayerRaisesMaskDepthSoNestedBlendsStayInTheRasterizer) {
    // Subtract nested in a Multiply layer is drawn as Normal (with the warning), not exactly.
    ts::Tarnstrip tarnstrip;
    ts::Warned warned;
    render::CommandList inner;
    inner.blend(rect_list({50, 50, 50, 255}, 4, 4),
                render::RenderBlendMode::builtin(swf::BlendMode::Subtract), render::TwipsRect{});
    render::CommandList list = rect_list({255, 255, 255, 255}, 4, 4);
    list.blend(std::move(inner), render::RenderBlendMode::builtin(swf::BlendMode::Multiply),
               render::TwipsRect{});
    auto px = ts::render_part(tarnstrip, warned, std::move(list), 0, 0, 4, 4, CLEAR, true);
    ASSERT_TRUE(px);
    // Drawn as Normal, the grey 50 meets the white backdrop in Multiply as 50 × 255 / 255 = 50.
    // The warning checked next shows that the fallback ran.
    EXPECT_NEAR(pixel(*px, 4, 1, 1)[0], 50, 1);
    EXPECT_TRUE(warned.contains("the subtract and invert blend modes"));
}

}  // namespace
}  // namespace vindle::render_software::test
