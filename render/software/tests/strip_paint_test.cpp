// The strip drawing layer's paints: colour transforms of solid colours and
// gradient stops, gradient geometry and spreads, bitmaps tinted by the
// rasterizer or through copies cached on the bitmap within their budget.

#include <gtest/gtest.h>

#include "render/software/strip/internal.hpp"
#include "render/software/tests/strip_fixtures.hpp"

namespace vindle::render_software::test {
namespace {

// One row of the table below: a colour, the transform applied to it and the expected result. The
// name is printed when the row fails.
struct ColorCase {
    const char* name;
    swf::Color in;
    swf::ColorTransform ct;
    swf::Color out;
};

TEST(StripPaint, ColorTransformOfOneColour) {
    // Multipliers are fixed point with 256 standing for 1, and the product is shifted right by 8,
    // which rounds down: half of 201 is 25728 >> 8 = 100 and half of 255 is 32640 >> 8 = 127. The
    // additive term follows in units of 0 to 255, then the clamp: 100 + 300 gives 255 and 100 -
    // 200 gives 0.
    const ColorCase cases[] = {
        {"identity", {10, 20, 30, 40}, {}, {10, 20, 30, 40}},
        {"alpha 0 stays invisible",
         {10, 20, 30, 0},
         color_transform({256, 256, 256, 256}, {0, 0, 0, 255}),
         {10, 20, 30, 0}},
        {"multiplier 2 clamps",
         {200, 100, 0, 255},
         color_transform({512, 512, 512, 256}, {0, 0, 0, 0}),
         {255, 200, 0, 255}},
        {"multiplier -1 gives 0",
         {200, 100, 50, 255},
         color_transform({-256, -256, -256, 256}, {0, 0, 0, 0}),
         {0, 0, 0, 255}},
        {"additive terms",
         {100, 100, 100, 100},
         color_transform({256, 256, 256, 256}, {-50, 20, 300, -200}),
         {50, 120, 255, 0}},
        {"half", {201, 100, 3, 255}, color_transform({128, 128, 128, 128}, {0, 0, 0, 0}), {100, 50, 1, 127}},
        // (32767 × 255) >> 8 = 32639, kept to 16 bits, plus 32767 saturates at 32767, clamped to 255.
        {"16-bit saturation",
         {255, 0, 0, 255},
         color_transform({32767, 256, 256, 256}, {32767, 0, 0, 0}),
         {255, 0, 0, 255}},
    };
    for (const auto& c : cases) EXPECT_EQ(ts::transform_color(c.in, c.ct), c.out) << c.name;
}

TEST(StripPaint, SolidFillUnderColourTransformIsDrawnInTheNewColour) {
    render::CommandList list;
    list.render_shape(make_shape({fill_item(rect_path(0, 0, 8, 8), swf::Color{200, 100, 50, 255})}),
                      transform(translate(0, 0), color_transform({128, 256, 512, 256}, {0, 10, 0, 0})));
    const auto px = draw(std::move(list), 8, 8);
    // Red is 200 × 128 >> 8 = 100, green 100 + 10 = 110, and blue 50 × 512 >> 8 = 100.
    EXPECT_EQ(pixel(px, 8, 4, 4), (std::array<uint8_t, 4>{100, 110, 100, 255}));
    // Alpha 0 under an additive alpha of 255 stays invisible.
    render::CommandList hidden;
    hidden.render_shape(make_shape({fill_item(rect_path(0, 0, 8, 8), swf::Color{200, 100, 50, 0})}),
                        transform(translate(0, 0), color_transform({256, 256, 256, 256}, {0, 0, 0, 255})));
    for (uint8_t b : draw(std::move(hidden), 8, 8)) EXPECT_EQ(b, 0);
}

// A ramp from opaque black to opaque white. Without a focal value the gradient is linear; any
// value makes it radial, and 0 puts the focal point at the centre.
GradientData strip_paint_two_stop(raster::Spread spread, std::optional<float> focal, raster::Affine t) {
    GradientData g;
    g.focal = focal;
    g.stops = {{0.0f, swf::Color{0, 0, 0, 255}}, {1.0f, swf::Color{255, 255, 255, 255}}};
    g.spread = spread;
    g.transform = t;
    return g;
}

// Red channel along row 0 of a 64 × 1 drawing.
std::vector<int> row_red(GradientData g) {
    render::CommandList list;
    list.render_shape(make_shape({fill_item(rect_path(0, 0, 64, 1), std::move(g))}),
                      transform(translate(0, 0)));
    const auto px = draw(std::move(list), 64, 1);
    std::vector<int> out;
    // The ramp is grey and opaque, so the red byte alone tells the position in the gradient: 0 at
    // the start, 255 at the end.
    for (uint32_t x = 0; x < 64; ++x) out.push_back(pixel(px, 64, x, 0)[0]);
    return out;
}

TEST(StripPaint, LinearGradientSpansPlusMinus16384AndSpreadsAreNotSwapped) {
    // Gradient space ±16384 mapped onto pixels 0..32: x = 32 (u + 16384) / 32768.
    const raster::Affine t{32.0f / 32768, 0, 0, 1, 16, 0};
    const auto pad = row_red(strip_paint_two_stop(raster::Spread::Pad, std::nullopt, t));
    // Colours are taken at pixel centres. Pixel 0 sits at 0.5 / 32 of the ramp, about 4, and pixel
    // 31 at 31.5 / 32, about 251, so the bounds leave a few levels of slack.
    EXPECT_LE(pad[0], 8);
    EXPECT_NEAR(pad[16], 128, 8);
    EXPECT_GE(pad[31], 247);
    EXPECT_EQ(pad[40], 255);  // padded
    const auto repeat = row_red(strip_paint_two_stop(raster::Spread::Repeat, std::nullopt, t));
    // Pixel 33 is 1.5 pixels past the end. Repeat puts it at 1.5 / 32, about 12, while Reflect
    // gives about 243, so mixing up the two spreads fails both checks.
    EXPECT_LE(repeat[33], 16);  // starts again from black
    const auto reflect = row_red(strip_paint_two_stop(raster::Spread::Reflect, std::nullopt, t));
    EXPECT_GE(reflect[33], 239);  // runs back from white
    EXPECT_NEAR(reflect[48], 128, 8);

    // A gradient without stops draws nothing.
    GradientData none = strip_paint_two_stop(raster::Spread::Pad, std::nullopt, t);
    none.stops.clear();
    render::CommandList list;
    list.render_shape(make_shape({fill_item(rect_path(0, 0, 8, 8), none)}), transform(translate(0, 0)));
    for (uint8_t b : draw(std::move(list), 8, 8)) EXPECT_EQ(b, 0);
}

TEST(StripPaint, RadialGradientFocalPoint) {
    // Radius 16384 mapped to 32 pixels, centre at pixel 32.
    const float s = 32.0f / 16384;
    // The offset of 0.5 in y places the gradient's centre on the pixel centres of row 0, so the
    // sampled row passes through the centre itself.
    const raster::Affine t{s, 0, 0, s, 32, 0.5f};
    const auto plain = row_red(strip_paint_two_stop(raster::Spread::Pad, 0.0f, t));
    EXPECT_LE(plain[32], 8);          // black at the centre
    EXPECT_NEAR(plain[48], 128, 10);  // halfway out
    // Focal 0.5: the start circle sits at x = 8192 (pixel 48): black there.
    const auto focal = row_red(strip_paint_two_stop(raster::Spread::Pad, 0.5f, t));
    // From the focal point at 48 the ramp has only 16 pixels to the right edge at 64 but 48 to the
    // left edge at 0. Pixel 48 is half a pixel to the right, about 8; pixel 32 is 15.5 / 48 of the
    // way left, about 82.
    EXPECT_LE(focal[48], 12);
    EXPECT_GT(focal[32], 60);
}

TEST(StripPaint, CopyRules) {
    // Integer rule: colours are limited to the alpha.
    std::vector<uint8_t> px{100, 50, 25, 128, 10, 20, 30, 0};
    // In the first pixel red doubles to 200 and is cut to the alpha of 128, while 50 and 25 double
    // to 100 and 50. The second has alpha 0, so the same limit brings its colours to 0.
    ts::tint_pixels(px, color_transform({512, 512, 512, 256}, {0, 0, 0, 0}), false);
    EXPECT_EQ(px, (std::vector<uint8_t>{128, 100, 50, 128, 0, 0, 0, 0}));
    // Float rule: a transparent pixel becomes the additive colour at the new alpha.
    std::vector<uint8_t> t{0, 0, 0, 0};
    // The new alpha is 0 + 128, and the added red of 255 is multiplied by it: 255 × 128 / 255 =
    // 128.
    ts::tint_pixels(t, color_transform({256, 256, 256, 256}, {255, 0, 0, 128}), false);
    EXPECT_EQ(t, (std::vector<uint8_t>{128, 0, 0, 128}));
    // Tables and the float rule give the same bytes for every (colour, alpha) pair.
    std::vector<uint8_t> all;
    for (int a = 0; a < 256; ++a)
        for (int c = 0; c < 256; ++c)
            if (c <= a) {
                // Only colours up to the alpha occur in premultiplied pixels. Red takes each of
                // them in turn, green runs the other way capped at the alpha, and blue is half of
                // red, so the three channels differ within a pixel.
                all.push_back(uint8_t(c));
                all.push_back(uint8_t(255 - c > a ? a : 255 - c));
                all.push_back(uint8_t(c / 2));
                all.push_back(uint8_t(a));
            }
    while (all.size() / 4 < 65536) all.insert(all.end(), all.begin(), all.begin() + 4);
    // The pairs make 32896 pixels, padded to 65536 with copies of the first. The transform mixes a
    // multiplier above 1, one of a half, a negative one and a reduced alpha with additive terms of
    // both signs.
    const auto ct = color_transform({300, 128, -20, 200}, {12, -30, 60, 20});
    auto by_table = all, by_float = all;
    ts::tint_pixels(by_table, ct, false);
    // The last argument is the only difference between the two calls, so a differing byte must
    // come from the path it selects.
    ts::tint_pixels(by_float, ct, true);
    EXPECT_EQ(by_table, by_float);
}

// Draws the whole bitmap unscaled at the origin, so pixel (x, y) of the result is pixel (x, y) of
// the bitmap.
render::CommandList bitmap_list(const std::shared_ptr<TestBitmap>& bmp, swf::ColorTransform ct) {
    render::CommandList list;
    list.render_bitmap(handle_of(bmp), transform(translate(0, 0), ct), false, render::PixelSnapping::Never,
                       render::PixelRegion::for_whole_size(bmp->pm->width, bmp->pm->height));
    return list;
}

TEST(StripPaint, BitmapTintsAndCopies) {
    auto bmp = make_test_bitmap(2, 1, {rgba(200, 100, 50, 255), rgba(40, 20, 10, 128)});
    // Alpha multiplier only: the bitmap's own pixmap, tinted by the rasterizer.
    auto px = draw(bitmap_list(bmp, color_transform({256, 256, 256, 128}, {0, 0, 0, 0})), 2, 1);
    // The colour bytes are premultiplied, so halving the alpha halves them too although their own
    // multipliers are 1; alpha 127.5 comes out as 128.
    EXPECT_EQ(pixel(px, 2, 0, 0), (std::array<uint8_t, 4>{100, 50, 25, 128}));
    EXPECT_FALSE(bmp->slot.slot.has_value());
    // Multipliers (1, 1, 1, 2): untinted, unchanged.
    px = draw(bitmap_list(bmp, color_transform({256, 256, 256, 512}, {0, 0, 0, 0})), 2, 1);
    EXPECT_EQ(pixel(px, 2, 0, 0), (std::array<uint8_t, 4>{200, 100, 50, 255}));
    // The alpha of 128 is not doubled: an alpha multiplier above 1 leaves the bitmap as it is and
    // needs no copy.
    EXPECT_EQ(pixel(px, 2, 1, 0), (std::array<uint8_t, 4>{40, 20, 10, 128}));
    EXPECT_FALSE(bmp->slot.slot.has_value());
    // An additive red term of 1: a tinted copy, kept on the bitmap and counted.
    const uint64_t before = ts::TINTED_BYTES.load();
    const auto add_red = color_transform({256, 256, 256, 256}, {1, 0, 0, 0});
    px = draw(bitmap_list(bmp, add_red), 2, 1);
    EXPECT_EQ(pixel(px, 2, 0, 0), (std::array<uint8_t, 4>{201, 100, 50, 255}));
    ASSERT_TRUE(bmp->slot.slot.has_value());
    EXPECT_TRUE(std::holds_alternative<ts::Kept>(bmp->slot.slot->second));
    // Two pixels of four bytes each.
    EXPECT_EQ(ts::TINTED_BYTES.load(), before + 8);
    const auto first = std::get<ts::Kept>(bmp->slot.slot->second).pixmap;
    // The same transform again reuses the copy; another one replaces it.
    draw(bitmap_list(bmp, add_red), 2, 1);
    EXPECT_EQ(std::get<ts::Kept>(bmp->slot.slot->second).pixmap, first);
    draw(bitmap_list(bmp, color_transform({256, 256, 256, 256}, {0, 2, 0, 0})), 2, 1);
    EXPECT_NE(std::get<ts::Kept>(bmp->slot.slot->second).pixmap, first);
    // Replacing the copy gives back the old 8 bytes and counts the new 8, so the total stays the
    // same.
    EXPECT_EQ(ts::TINTED_BYTES.load(), before + 8);
    ts::drop_tinted(bmp->slot, bmp->d);
    EXPECT_EQ(ts::TINTED_BYTES.load(), before);
}

TEST(StripPaint, TintedCopiesBeyondTheBudgetLiveForTheFrame) {
    // Copies left by earlier draws would disturb the count of one expected further down.
    ts::release_frame_tints();
    const uint64_t before = ts::TINTED_BYTES.load();
    // Fill the budget up to 16 bytes short of its end.
    ts::TINTED_BYTES.store(ts::TINTED_BUDGET - 16);
    // Each 2 by 2 copy takes 16 bytes, so the first one uses up the budget exactly and the second
    // finds no room.
    auto fits = make_test_bitmap(2, 2, std::vector<uint32_t>(4, rgba(10, 10, 10, 255)));
    auto over = make_test_bitmap(2, 2, std::vector<uint32_t>(4, rgba(10, 10, 10, 255)));
    const auto ct = color_transform({256, 256, 256, 256}, {5, 0, 0, 0});
    draw(bitmap_list(fits, ct), 2, 2);
    EXPECT_TRUE(std::holds_alternative<ts::Kept>(fits->slot.slot->second));  // exactly at the budget
    EXPECT_EQ(ts::TINTED_BYTES.load(), ts::TINTED_BUDGET);
    const auto px = draw(bitmap_list(over, ct), 2, 2);
    // A copy beyond the budget still gives the right colour, 10 + 5 = 15; only its lifetime
    // differs.
    EXPECT_EQ(pixel(px, 2, 1, 1)[0], 15);
    ASSERT_TRUE(std::holds_alternative<ts::ForFrame>(over->slot.slot->second));
    EXPECT_EQ(ts::TINTED_BYTES.load(), ts::TINTED_BUDGET);
    EXPECT_EQ(ts::frame_tints_count(), 1u);
    // The slot merely observes the copy. The list of frame tints keeps it alive after the draw,
    // and releasing that list ends it.
    EXPECT_FALSE(std::get<ts::ForFrame>(over->slot.slot->second).pixmap.expired());
    ts::release_frame_tints();
    EXPECT_TRUE(std::get<ts::ForFrame>(over->slot.slot->second).pixmap.expired());
    ts::drop_tinted(fits->slot, fits->d);
    ts::drop_tinted(over->slot, over->d);
    // Dropping the kept copy returns its 16 bytes. The copy made for the frame was never counted,
    // so dropping it changes nothing.
    EXPECT_EQ(ts::TINTED_BYTES.load(), ts::TINTED_BUDGET - 16);
    // Puts back the real count, as the value forced above would otherwise stay in force for later
    // tests.
    ts::TINTED_BYTES.store(before);
}

TEST(StripPaint, SmoothingNeedsHighQuality) {
    auto bmp = make_test_bitmap(2, 1, {rgba(0, 0, 0, 255), rgba(255, 255, 255, 255)});
    // Smoothing is requested in both runs, so the antialias flag is the only thing that can change
    // the result.
    auto scaled = [&](bool antialias) {
        render::CommandList list;
        list.render_bitmap(handle_of(bmp), transform(matrix(8, 0, 0, 1, 0, 0)), true,
                           render::PixelSnapping::Never, render::PixelRegion::for_whole_size(2, 1));
        return draw(std::move(list), 16, 1, CLEAR, antialias);
    };
    const auto smooth = scaled(true), hard = scaled(false);
    // Pixel 7 has its centre at 7.5 / 8 = 0.94 in the bitmap, between the black centre at 0.5 and
    // the white one at 1.5. Smoothing blends the two; without it the sample falls into the black
    // pixel, and pixel 8 into the white one.
    EXPECT_GT(pixel(smooth, 16, 7, 0)[0], 0);
    EXPECT_LT(pixel(smooth, 16, 7, 0)[0], 255);
    EXPECT_EQ(pixel(hard, 16, 7, 0)[0], 0);
    EXPECT_EQ(pixel(hard, 16, 8, 0)[0], 255);
}

TEST(StripPaintDeathTest, ForeignBitmapHandleStopsTheProgram) {
    // The least a handle needs to compile; it is neither lost nor in need of remaking, so its type
    // is the only reason to refuse it.
    struct Other final : render::BitmapHandleImpl {
        std::string debug_text() const override { return "Other"; }
        bool is_lost() const override { return false; }
        bool needs_remaking() const override { return false; }
    };
    render::CommandList list;
    list.render_bitmap(render::BitmapHandle(std::make_shared<Other>()), transform(translate(0, 0)), false,
                       render::PixelSnapping::Never, render::PixelRegion::for_whole_size(1, 1));
    // The statement runs in a child process, and its error output must contain this text.
    EXPECT_DEATH(draw(std::move(list), 4, 4), "Bitmap handle must be a software bitmap");
}

}  // namespace
}  // namespace vindle::render_software::test
