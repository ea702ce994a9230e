/*
 * Checks how filters are converted from their SWF form, how far they enlarge a destination
 * rectangle, how they scale, when they count as having no effect, and how shader filters compare
 * and copy. Small builders turn plain doubles into 16.16 fixed-point filter records, and the tests
 * run those through Filter. Rectangles are in twips, 20 to the pixel, while blur sizes and
 * distances are in pixels, so expected values carry a factor of 20. The builders and PIXEL are
 * constant helpers, and the tests do not depend on each other.
 */
#include <gtest/gtest.h>

#include <limits>
#include <numbers>

#include "render/filters.hpp"
#include "test_handles.hpp"

using namespace vindle::render;
using vindle::swf::Fixed16;
using vindle::swf::Twips;
namespace swf = vindle::swf;

namespace {
// The argument order is both x bounds first, then both y bounds, not corner by corner.
TwipsRect filters_rect(int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
    return {Twips(x0), Twips(x1), Twips(y0), Twips(y1)};
}
const TwipsRect PIXEL = filters_rect(0, 20, 0, 20);
// The cast truncates, so values without an exact 16.16 form land slightly nearer zero: pi becomes
// 205887, not 205887.4. The offset tests depend on this.
Fixed16 fx(double v) { return Fixed16(static_cast<int32_t>(v * 65536.0)); }

// Takes the raw flag byte. The number of passes sits above the low three bits, so 1 << 3 is one
// pass and 3 << 3 is three.
Filter blur(double bx, double by, uint8_t flags) {
    swf::BlurFilter f;
    f.blur_x = fx(bx);
    f.blur_y = fx(by);
    f.flags = swf::BlurFilterFlags(flags);
    return Filter::make<FilterKind::BlurFilter>(f);
}
// The angle is passed as Fixed16 rather than double, so that a test can give its exact bits.
Filter drop_shadow(double blur_size, Fixed16 angle, double distance) {
    swf::DropShadowFilter f;
    f.blur_x = f.blur_y = fx(blur_size);
    f.angle = angle;
    f.distance = fx(distance);
    // For this filter the pass count starts at bit 0, so 1 means one pass.
    f.flags = swf::DropShadowFilterFlags(1);
    return Filter::make<FilterKind::DropShadowFilter>(f);
}
Filter bevel(double blur_size, double angle, double distance) {
    swf::BevelFilter f;
    f.blur_x = f.blur_y = fx(blur_size);
    f.angle = fx(angle);
    f.distance = fx(distance);
    f.flags = swf::BevelFilterFlags(1);
    return Filter::make<FilterKind::BevelFilter>(f);
}

// Stands in for a script object. Equality is identity of the shared pointer, not of the int behind
// it, so two objects that both hold 1 can still differ.
struct TestShaderObject : ShaderObject {
    std::shared_ptr<int> object;
    explicit TestShaderObject(std::shared_ptr<int> o) : object(std::move(o)) {}
    std::string debug_text() const override { return "TestShaderObject"; }
    std::unique_ptr<ShaderObject> clone_box() const override {
        // The clone is a new wrapper around the same shared int, which is why a copied filter
        // still compares equal to its source.
        return std::make_unique<TestShaderObject>(object);
    }
    bool equals(const ShaderObject& other) const override {
        // An object of another class makes the cast yield null, and the result is then false
        // rather than a crash.
        auto o = dynamic_cast<const TestShaderObject*>(&other);
        return o && o->object == object;
    }
};
// Aborts if its parsed form is asked for, so the shader tests also show that comparing, copying
// and measuring a filter get by with the handle alone.
struct FiltersTestShader : PixelBenderShaderImpl {
    std::string debug_text() const override { return "TestShader"; }
    const PixelBenderShader& parsed_shader() const override { std::abort(); }
};
}  // namespace

TEST(Filter, ConvertsEverySwfKind) {
    swf::GradientFilter g;
    g.colors = {{0, swf::Color{1, 2, 3, 4}}, {255, swf::Color{5, 6, 7, 8}}};
    swf::ConvolutionFilter conv;
    conv.num_matrix_cols = 2;
    conv.num_matrix_rows = 1;
    conv.matrix = {1.5f, -2.0f};
    struct Case {
        swf::Filter in;
        FilterKind out;
    };
    // The variant is built by index because GradientFilter stands in it twice: the same g becomes
    // a glow at index 4 and a bevel at index 7. Selecting by type would be ambiguous.
    const Case cases[] = {
        {swf::Filter{swf::Filter::Value(std::in_place_index<0>, swf::DropShadowFilter{})},
         FilterKind::DropShadowFilter},
        {swf::Filter{swf::Filter::Value(std::in_place_index<1>, swf::BlurFilter{})}, FilterKind::BlurFilter},
        {swf::Filter{swf::Filter::Value(std::in_place_index<2>, swf::GlowFilter{})}, FilterKind::GlowFilter},
        {swf::Filter{swf::Filter::Value(std::in_place_index<3>, swf::BevelFilter{})},
         FilterKind::BevelFilter},
        {swf::Filter{swf::Filter::Value(std::in_place_index<4>, g)}, FilterKind::GradientGlowFilter},
        {swf::Filter{swf::Filter::Value(std::in_place_index<5>, conv)}, FilterKind::ConvolutionFilter},
        {swf::Filter{swf::Filter::Value(std::in_place_index<6>, swf::ColorMatrixFilter{})},
         FilterKind::ColorMatrixFilter},
        {swf::Filter{swf::Filter::Value(std::in_place_index<7>, g)}, FilterKind::GradientBevelFilter},
    };
    for (const auto& c : cases) EXPECT_EQ(Filter::from(c.in).kind(), c.out) << kind_name(c.out);
    Filter gg = Filter::from(cases[4].in);
    EXPECT_EQ(gg.get<FilterKind::GradientGlowFilter>()->colors, g.colors);
    EXPECT_EQ(Filter::from(cases[5].in).get<FilterKind::ConvolutionFilter>()->matrix, conv.matrix);
    EXPECT_EQ(Filter::from(cases[7].in).get<FilterKind::GradientBevelFilter>()->colors, g.colors);
    EXPECT_EQ(blur(1, 1, 0x08).debug_text().rfind("BlurFilter(", 0), 0u);
}

TEST(Filter, BlurReach) {
    struct Case {
        double size;
        uint8_t flags;
        int32_t grow;
    };
    // grow is size * factor * 20 twips per side. The factor is 1.0 for one pass, 2.7 for three and
    // 7.0 for fifteen, so size 4.0 gives 80, 216 and 560.
    const Case cases[] = {
        {4.0, 1 << 3, 80},    // 1 pass
        {4.0, 3 << 3, 216},   // 3 passes: 4.0 * 2.7 * 20
        {4.0, 0x00, 80},      // 0 passes reach like 1
        {4.0, 31 << 3, 560},  // 31 passes like 15 (factor 7.0)
        {-4.0, 1 << 3, 0},    // negative sizes reach nothing
    };
    for (const auto& c : cases) {
        EXPECT_EQ(blur(c.size, c.size, c.flags).calculate_dest_rect(PIXEL),
                  filters_rect(-c.grow, 20 + c.grow, -c.grow, 20 + c.grow))
            << c.size << " " << int(c.flags);
    }
    // Glow reaches like blur.
    swf::GlowFilter glow;
    // Two passes have a factor of 2.1: 2.0 * 2.1 * 20 = 84 twips in x and 1.0 * 2.1 * 20 = 42 in
    // y, showing that the axes grow independently.
    glow.blur_x = fx(2.0);
    glow.blur_y = fx(1.0);
    glow.flags = swf::GlowFilterFlags(2);
    EXPECT_EQ(Filter::make<FilterKind::GlowFilter>(glow).calculate_dest_rect(PIXEL),
              filters_rect(-84, 104, -42, 62));
    // The invalid rectangle is returned unchanged by every filter.
    EXPECT_EQ(blur(4, 4, 8).calculate_dest_rect(invalid_rectangle()), invalid_rectangle());
    EXPECT_EQ(bevel(4, 0, 4).calculate_dest_rect(invalid_rectangle()), invalid_rectangle());
}

TEST(Filter, ShadowAndBevelOffsets) {
    // The result covers both the source and its shadow. A distance of 4.0 at angle 0 moves the
    // shadow 80 twips right, to 80..100, and the union with 0..20 is 0..100.
    EXPECT_EQ(drop_shadow(0, fx(0), 4.0).calculate_dest_rect(PIXEL), filters_rect(0, 100, 0, 20));
    EXPECT_EQ(drop_shadow(0, fx(0), -4.0).calculate_dest_rect(PIXEL), filters_rect(-80, 20, 0, 20));
    // Truncation toward zero: pi in 16.16 and distance 4.0 gives -79, not -80.
    EXPECT_EQ(drop_shadow(0, Fixed16(205887), 4.0).calculate_dest_rect(PIXEL), filters_rect(-79, 20, 0, 20));
    // A bevel reaches both ways along its angle, so the same distance extends the left and the
    // right side.
    EXPECT_EQ(bevel(0, 0, 4.0).calculate_dest_rect(PIXEL), filters_rect(-80, 100, 0, 20));
    // Blur and offset together: 1 pass of 1.0 (20 twips), offset just under 80 down (truncated to 79).
    EXPECT_EQ(drop_shadow(1.0, fx(std::numbers::pi / 2), 4.0).calculate_dest_rect(PIXEL),
              filters_rect(-20, 40, -20, 119));
    // Gradient filters leave the rectangle as it is, even with a blur of 100 and three passes.
    swf::GradientFilter g;
    g.blur_x = g.blur_y = fx(100);
    g.flags = swf::GradientFilterFlags(3);
    EXPECT_EQ(Filter::make<FilterKind::GradientGlowFilter>(g).calculate_dest_rect(PIXEL), PIXEL);
}

TEST(Filter, Scale) {
    Filter one = blur(1.0, 1.0, 8);
    // Only the part of a blur above 1.0 is scaled, so a size of exactly 1.0 stays put whatever the
    // factors are.
    one.scale(3.0f, 0.1f);
    EXPECT_EQ(one.get<FilterKind::BlurFilter>()->blur_x, fx(1.0));
    EXPECT_EQ(one.get<FilterKind::BlurFilter>()->blur_y, fx(1.0));
    Filter five = blur(5.0, 5.0, 8);
    // The excess of 4.0 is scaled per axis: 1 + 4 * 0.5 = 3 and 1 + 4 * 2 = 9.
    five.scale(0.5f, 2.0f);
    EXPECT_EQ(five.get<FilterKind::BlurFilter>()->blur_x, fx(3.0));
    EXPECT_EQ(five.get<FilterKind::BlurFilter>()->blur_y, fx(9.0));
    // Distances follow the y factor alone.
    Filter shadow = drop_shadow(1.0, fx(0), 4.0);
    shadow.scale(10.0f, 0.5f);
    EXPECT_EQ(shadow.get<FilterKind::DropShadowFilter>()->distance, fx(2.0));
    // NaN factors scale by 0: the part above 1.0 goes.
    Filter nan = blur(5.0, 5.0, 8);
    nan.scale(std::numeric_limits<float>::quiet_NaN(), 1.0f);
    EXPECT_EQ(nan.get<FilterKind::BlurFilter>()->blur_x, fx(1.0));
    // View scales are multiplied directly, without the 1.0 floor that blur sizes have: 2.0 * 1.5 =
    // 3.0, and y goes from 1.0 to 0.25.
    DisplacementMapFilter d;
    d.viewscale_x = 2.0f;
    Filter disp = Filter::make<FilterKind::DisplacementMapFilter>(d);
    disp.scale(1.5f, 0.25f);
    EXPECT_EQ(disp.get<FilterKind::DisplacementMapFilter>()->viewscale_x, 3.0f);
    EXPECT_EQ(disp.get<FilterKind::DisplacementMapFilter>()->viewscale_y, 0.25f);
}

TEST(Filter, Impotent) {
    // Zero passes make a blur impotent here, although its destination rectangle still grows as if
    // for one pass.
    EXPECT_TRUE(blur(4, 4, 0x00).impotent());
    EXPECT_TRUE(blur(1.0, 0.5, 0x08).impotent());
    // Both axes must be at most 1.0; one larger axis is enough to keep the filter active.
    EXPECT_FALSE(blur(1.5, 0.5, 0x08).impotent());
    swf::ColorMatrixFilter cm;
    // Indices 0, 6, 12 and 18 are the diagonal of a matrix with 4 rows of 5 columns, which makes
    // it the identity. The negative zero compares equal to zero and must not spoil that.
    cm.matrix[0] = cm.matrix[6] = cm.matrix[12] = cm.matrix[18] = 1.0f;
    cm.matrix[3] = -0.0f;
    EXPECT_TRUE(Filter::make<FilterKind::ColorMatrixFilter>(cm).impotent());
    cm.matrix[6] = 1.0001f;
    EXPECT_FALSE(Filter::make<FilterKind::ColorMatrixFilter>(cm).impotent());
    // Zero blur and zero distance do not make a shadow impotent.
    EXPECT_FALSE(drop_shadow(0, fx(0), 0).impotent());
}

TEST(Filter, ShaderFilterEqualityAndCopy) {
    auto shader = PixelBenderShaderHandle::make<FiltersTestShader>();
    auto script_a = std::make_shared<int>(1);
    auto script_b = std::make_shared<int>(1);
    PixelBenderType value{PixelBenderTypeOpcode::TFloat2, {1.0f, 2.0f}, {}, {}};
    std::vector<PixelBenderShaderArgument> args = {PixelBenderValueInput{0, value},
                                                   PixelBenderImageInput{1, 4, "src", rtest::test_bitmap()}};
    ShaderFilter a(1, 2, 3, 4, std::make_unique<TestShaderObject>(script_a), shader, args);
    ShaderFilter same_object(1, 2, 3, 4, std::make_unique<TestShaderObject>(script_a), shader, args);
    ShaderFilter other_object(1, 2, 3, 4, std::make_unique<TestShaderObject>(script_b), shader, args);
    EXPECT_TRUE(a == same_object);
    EXPECT_FALSE(a == other_object);
    ShaderFilter copy = a;
    EXPECT_TRUE(copy == a);
    EXPECT_NE(copy.shader_object.get(), a.shader_object.get());
    ShaderFilter other_shader(1, 2, 3, 4, std::make_unique<TestShaderObject>(script_a),
                              PixelBenderShaderHandle::make<FiltersTestShader>(), args);
    // The shaders have the same class and text but were made separately, and that is enough to
    // make the filters unequal.
    EXPECT_FALSE(a == other_shader);
    auto nan_args = args;
    std::get<PixelBenderValueInput>(nan_args[0]).value.floats[0] = std::numeric_limits<float>::quiet_NaN();
    ShaderFilter nan(1, 2, 3, 4, std::make_unique<TestShaderObject>(script_a), shader, nan_args);
    // NaN differs from itself, so this filter is not even equal to itself; a shortcut on the
    // object's address would break the expectation.
    EXPECT_FALSE(nan == nan);
    // Copying a filter shares handles and copies lists.
    Filter f = Filter::make<FilterKind::ShaderFilter>(a);
    Filter g = f;
    EXPECT_TRUE(*f.get<FilterKind::ShaderFilter>() == *g.get<FilterKind::ShaderFilter>());
    EXPECT_EQ(f.calculate_dest_rect(PIXEL), PIXEL);
    EXPECT_FALSE(f.impotent());
}
