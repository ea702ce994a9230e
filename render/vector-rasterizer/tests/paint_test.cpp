// Paint encoding, gradient and image painters against hand-computed values.

#include <gtest/gtest.h>

#include <cmath>

#include "render/vector-rasterizer/tests/util.hpp"

namespace vindle::tarnstrip_cpu {
namespace {

using ImagePaint = vindle::tarnstrip_cpu::Image;

Gradient linear(Point a, Point b, std::vector<ColorStop> stops, Extend e = Extend::Pad) {
    Gradient g;
    g.kind = LinearGradient{a, b};
    g.stops = std::move(stops);
    g.extend = e;
    return g;
}

// Both colours are opaque, so any transparency found in a result must come from the geometry or
// the tint. Packed, RED is 0xFF0000FF, with red in the low byte.
const Color RED{1, 0, 0, 1}, BLUE{0, 0, 1, 1};

TEST(PaintEncoding, SolidIsPremultipliedInBothForms) {
    Paint p = Paint::solid({1.0f, 0.5f, 0.0f, 0.5f});
    EXPECT_FLOAT_EQ(p.premul[0], 0.5f);
    EXPECT_FLOAT_EQ(p.premul[1], 0.25f);
    // Each premultiplied channel is scaled by 255 and rounded to nearest: 0.5 gives 127.5, so 128,
    // and 0.25 gives 63.75, so 64.
    EXPECT_EQ(p.packed, 128u | 64u << 8 | 0u << 16 | 128u << 24);
}

TEST(PaintEncoding, DegenerateGradientsBecomeSolid) {
    std::vector<EncodedPaint> out;
    // The result is dereferenced without a check, so a degenerate gradient must still encode to a
    // paint and not be refused.
    auto enc = [&](const Gradient& g) { return *encode_paint(g, {}, std::nullopt, out); };
    // The offsets run backwards from 0.5 to 0.3. Such a list is not sorted; the gradient collapses
    // to the colour of its first stop, red.
    EXPECT_TRUE(enc(linear({0, 0}, {1, 0}, {{0.5f, RED}, {0.3f, BLUE}})).is_solid());
    EXPECT_EQ(enc(linear({0, 0}, {1, 0}, {{0.5f, RED}, {0.3f, BLUE}})).packed, 0xFF0000FFu);
    // End points 1e-7 apart count as a single point and leave no direction to interpolate along,
    // while 1e-3 is still a usable length.
    EXPECT_TRUE(enc(linear({0, 0}, {1e-7, 0}, {{0, RED}, {1, BLUE}})).is_solid());
    EXPECT_FALSE(enc(linear({0, 0}, {1e-3, 0}, {{0, RED}, {1, BLUE}})).is_solid());
    // Without any stops the paint is opaque black, not transparent.
    EXPECT_EQ(enc(linear({0, 0}, {1, 0}, {})).packed, 0xFF000000u);
    EXPECT_TRUE(enc(linear({0, 0}, {9, 0}, {{0.3f, RED}})).is_solid());
    Gradient sweep;
    // Start and end angle are equal, so the sweep spans no angle at all.
    sweep.kind = SweepGradient{{5, 5}, 1.0f, 1.0f};
    sweep.stops = {{0, RED}, {1, BLUE}};
    EXPECT_TRUE(enc(sweep).is_solid());
}

TEST(PaintEncoding, StopsAreClosedIntoRanges) {
    std::vector<EncodedPaint> out;
    Paint p = *encode_paint(linear({0, 0}, {10, 0}, {{0.2f, RED}, {0.8f, BLUE}}), {}, std::nullopt, out);
    ASSERT_FALSE(p.is_solid());
    // This reference points into out, and the second encode below appends to that vector and may
    // move its elements. All checks on g therefore come before it.
    const auto& g = std::get<EncodedGradient>(out[p.index]);
    // Two stops that do not reach the ends give three ranges: solid red from 0 to 0.2, the blend
    // from 0.2 to 0.8, and solid blue from 0.8 to 1.
    ASSERT_EQ(g.ranges.size(), 3u);
    EXPECT_FLOAT_EQ(g.ranges[0].x1, 0.2f);
    EXPECT_FLOAT_EQ(g.ranges[2].x1, 1.0f);
    EXPECT_FALSE(g.may_have_transparency);
    // The same gradient twice: two records.
    Paint q = *encode_paint(linear({0, 0}, {10, 0}, {{0.2f, RED}, {0.8f, BLUE}}), {}, std::nullopt, out);
    // Equal gradients are not merged, so an index identifies one encode call and not one distinct
    // gradient.
    EXPECT_NE(p.index, q.index);
}

TEST(PaintEncoding, RadialForms) {
    std::vector<EncodedPaint> out;
    Gradient g;
    g.stops = {{0, RED}, {1, BLUE}};
    g.kind = RadialGradient{{0, 0}, 5, {10, 0}, 5};  // equal radii: strip form
    Paint p = *encode_paint(g, {}, std::nullopt, out);
    const auto& strip = std::get<EncodedGradient>(out[p.index]);
    EXPECT_TRUE(std::holds_alternative<GradientRadialStrip>(strip.kind));
    EXPECT_TRUE(strip.has_undefined);
    // Both stops are opaque, yet the paint counts as transparent, because positions outside the
    // strip get no colour. Treating it as opaque would let what lies beneath be dropped.
    EXPECT_TRUE(strip.may_have_transparency);
    // The radius grows from 4 to 12 around one centre, so t = (distance - 4) / 8.
    g.kind = RadialGradient{{20, 20}, 4, {20, 20}, 12};  // concentric: plain form
    p = *encode_paint(g, {}, std::nullopt, out);
    const auto& plain = std::get<EncodedGradient>(out[p.index]);
    ASSERT_TRUE(std::holds_alternative<GradientRadialPlain>(plain.kind));
    std::vector<float> t(8);
    // The call fills eight positions, but only the first belongs exactly to the given point, so
    // only t[0] is checked.
    calculate_t_vals(plain, t.data(), 8, 24.0, 20.0);  // distance 4 from the centre: t = 0
    EXPECT_NEAR(t[0], 0.0f, 1e-5);
    calculate_t_vals(plain, t.data(), 8, 20.0, 32.0);  // distance 12: t = 1
    EXPECT_NEAR(t[0], 1.0f, 1e-5);
}

TEST(PaintEncoding, ImageQualityAndTransparency) {
    auto pm = std::make_shared<Pixmap>();
    pm->width = pm->height = 2;
    pm->pixels.assign(4, 0xFFFFFFFFu);
    // The flag is set by hand and must agree with the pixels, since the encoder's opacity result
    // is checked against it below.
    pm->may_have_transparency = false;
    std::vector<EncodedPaint> out;
    ImagePaint img{pm, {Extend::Pad, Extend::Pad, ImageQuality::Medium, 1.0f}};
    // Under a whole-pixel shift each sample falls on a pixel centre, where bilinear filtering
    // would return that very pixel, so Medium is lowered to the cheaper Low.
    Paint a = *encode_paint(img, Affine::translate(10, 20), std::nullopt, out);
    EXPECT_EQ(std::get<EncodedImage>(out[a.index]).sampler.quality, ImageQuality::Low);
    EXPECT_FALSE(std::get<EncodedImage>(out[a.index]).may_have_transparency);
    // Half a pixel of offset puts samples between two centres, so the filter matters and the
    // quality has to stay.
    Paint b = *encode_paint(img, Affine::translate(10.5, 20), std::nullopt, out);
    EXPECT_EQ(std::get<EncodedImage>(out[b.index]).sampler.quality, ImageQuality::Medium);
    // The pixmap is opaque, but a tint with alpha 0.5 makes the painted result translucent, and
    // the flag must follow the tint as well as the pixels.
    Paint c = *encode_paint(img, {}, Tint{{1, 1, 1, 0.5f}, TintMode::Multiply}, out);
    EXPECT_TRUE(std::get<EncodedImage>(out[c.index]).may_have_transparency);
    img.sampler.alpha = 0.5f;  // opacity reaches images only through layers
    EXPECT_FALSE(encode_paint(img, {}, std::nullopt, out).has_value());
}

TEST(GradientPainter, ExtendModesAndTruncation) {
    std::vector<uint32_t> lut(256);
    // Each table entry holds its own index, so the first output byte tells which entry was picked.
    for (uint32_t i = 0; i < 256; ++i) lut[i] = i;
    auto look = [&](float t, uint8_t ext, uint8_t level = LEVEL_SCALAR) {
        std::vector<float> ts(16, t);
        std::vector<uint8_t> dst(64);
        u8_ops(level).gradient_lookup_u8(dst.data(), 64, ts.data(), lut.data(), 255.0f, ext);
        return dst[0];
    };
    for (uint8_t level : {LEVEL_SCALAR, LEVEL_SSE42, LEVEL_AVX2}) {
        // Mode 0 clamps to the ends of the table. NaN needs a defined answer too, entry 0, because
        // converting it to an integer index directly would be undefined.
        EXPECT_EQ(look(-3, 0, level), 0);
        EXPECT_EQ(look(7, 0, level), 255);
        EXPECT_EQ(look(std::nanf(""), 0, level), 0);
        // Mode 1 keeps just the fractional part, so exactly 1 wraps to the start and does not read
        // the last entry.
        EXPECT_EQ(look(1.0f, 1, level), 0);
        EXPECT_EQ(look(-0.25f, 1, level), 191);  // 0.75 · 255 = 191.25
        // Mode 2 runs back and forth with period 2: 1.25 folds to 0.75, entry 191, and -0.25 to
        // 0.25, where 63.75 is cut to 63.
        EXPECT_EQ(look(1.25f, 2, level), 191);
        EXPECT_EQ(look(-0.25f, 2, level), 63);
        EXPECT_EQ(look(2.0f, 2, level), 0);
        EXPECT_EQ(look(std::nanf(""), 2, level), 0);
        // The index is truncated and not rounded: 254.999 picks 254, where rounding would pick
        // 255.
        EXPECT_EQ(look(254.999f / 255.0f, 0, level), 254);
    }
}

TEST(GradientPainter, LinearFillMatchesHandComputedColours) {
    auto ctx = RenderContext::new_with(64, 4, {});
    ctx->paint = linear({0, 0}, {64, 0}, {{0, RED}, {1, BLUE}});
    ctx->fill_rect(0, 0, 64, 4);
    test::Image img = test::blank(64, 4);
    ctx->rasterize(img.target(), nullptr);
    for (int x = 0; x < 64; ++x) {
        // Colours are taken at the pixel centre. For x = 0, t is 0.5/64, the index is 1.99 cut to
        // 1, and the expected colour is red 254, blue 1.
        float t = (x + 0.5f) / 64.0f;
        int idx = static_cast<int>(t * 255.0f);
        float c = static_cast<float>(idx) / 255.0f;
        uint8_t r = static_cast<uint8_t>((1 - (0 + c)) * 255.0f + 0.5f);
        uint8_t b = static_cast<uint8_t>(c * 255.0f + 0.5f);
        for (int y = 0; y < 4; ++y) {
            // One level of slack covers float rounding in the colours; alpha gets none, since two
            // opaque stops must stay exactly opaque.
            ASSERT_NEAR(img.at(x, y, 0), r, 1) << x;
            ASSERT_NEAR(img.at(x, y, 2), b, 1) << x;
            ASSERT_EQ(img.at(x, y, 3), 255);
        }
    }
}

TEST(GradientPainter, UndefinedPositionsAreTransparent) {
    // Two circles of equal radius 4 along the x axis: outside the strip |y| < 4 nothing.
    Gradient g;
    g.stops = {{0, RED}, {1, RED}};
    g.kind = RadialGradient{{8, 16}, 4, {24, 16}, 4};
    auto ctx = RenderContext::new_with(32, 32, {});
    ctx->paint = g;
    ctx->fill_rect(0, 0, 32, 32);
    test::Image img = test::blank(32, 32);
    ctx->rasterize(img.target(), nullptr);
    EXPECT_EQ(img.at(16, 16, 3), 255);
    // The centre of row 2 lies 13.5 above the axis and that of row 28 lies 12.5 below, both far
    // outside the radius of 4.
    EXPECT_EQ(img.at(16, 2, 3), 0);
    EXPECT_EQ(img.at(16, 28, 3), 0);
    // Focal point on the end circle: the half-plane behind the focus is undefined.
    g.kind = RadialGradient{{10, 16}, 0, {20, 16}, 10};
    g.stops = {{0, RED}, {1, BLUE}};
    // A new context and a blank image are needed, or the red strip of the first fill would still
    // show through the undefined area.
    ctx = RenderContext::new_with(32, 32, {});
    ctx->paint = g;
    ctx->fill_rect(0, 0, 32, 32);
    img = test::blank(32, 32);
    ctx->rasterize(img.target(), nullptr);
    EXPECT_EQ(img.at(4, 16, 3), 0);
    EXPECT_EQ(img.at(20, 16, 3), 255);
}

TEST(GradientPainter, SweepAtItsCentreHasAngleZero) {
    Gradient g;
    g.stops = {{0, RED}, {1, BLUE}};
    g.kind = SweepGradient{{4.5, 4.5}, 0.0f, float(2 * M_PI)};
    std::vector<EncodedPaint> out;
    Paint p = *encode_paint(g, {}, std::nullopt, out);
    std::vector<float> t(8);
    calculate_t_vals(std::get<EncodedGradient>(out[p.index]), t.data(), 8, 4.5, 4.5);
    // The angle of a zero vector has no natural value, so it is fixed at 0, compared exactly to
    // rule out NaN.
    EXPECT_EQ(t[0], 0.0f);
    calculate_t_vals(std::get<EncodedGradient>(out[p.index]), t.data(), 8, 4.5,
                     8.5);  // straight down: a quarter turn
    // Since y grows downwards, a point straight below the centre is a quarter turn, so angles
    // increase clockwise on screen.
    EXPECT_NEAR(t[0], 0.25f, 1e-4);
}

// A 4 × 2 pixmap with distinct pixels.
std::shared_ptr<Pixmap> tiny() {
    auto pm = std::make_shared<Pixmap>();
    pm->width = 4;
    pm->height = 2;
    // Red rises by 30 per pixel from 0 to 210 while green falls from 255 to 45, so both stay
    // within a byte and one channel is enough to identify a pixel.
    for (uint32_t i = 0; i < 8; ++i) pm->pixels.push_back(0xFF000000u | (i * 30) | (255 - i * 30) << 8);
    pm->may_have_transparency = false;
    return pm;
}

// The record is filled in by hand and bypasses encode_paint, which would lower Medium to Low at
// these whole-pixel offsets and leave the bilinear path untested. The unit advances have to match
// the unscaled transform.
EncodedImage image_at(ImageQuality q, Extend ex, double tx) {
    EncodedImage e;
    e.sampler = {ex, Extend::Pad, q, 1.0f};
    e.transform = Affine::translate(tx, 0);
    e.x_advance[0] = 1;
    e.x_advance[1] = 0;
    e.y_advance[0] = 0;
    e.y_advance[1] = 1;
    return e;
}

uint32_t sample(const EncodedImage& e, const Pixmap& pm, double x) {
    uint8_t dst[16];
    // The y of 0.5 is the centre of row 0. Sixteen bytes are one column of four pixels, of which
    // only the topmost is returned.
    paint_image_u8(e, pm, x, 0.5, dst, 16);
    uint32_t v;
    std::memcpy(&v, dst, 4);
    return v;
}

TEST(ImagePainter, NearestNeighbourExtendModes) {
    auto pm = tiny();
    auto nn = [&](Extend e, double x) { return sample(image_at(ImageQuality::Low, e, 0), *pm, x); };
    EXPECT_EQ(nn(Extend::Pad, -5), pm->pixels[0]);
    EXPECT_EQ(nn(Extend::Pad, 4 + 3), pm->pixels[3]);
    EXPECT_EQ(nn(Extend::Repeat, 4), pm->pixels[0]);
    // The position is floored after wrapping: -0.5 becomes 3.5 and picks pixel 3. Truncating
    // towards zero first would pick pixel 0.
    EXPECT_EQ(nn(Extend::Repeat, -0.5), pm->pixels[3]);
    // Reflection has a period of 8 here: positions 4 to 8 run back through pixels 3, 2, 1, 0, and
    // from 8 on the image runs forward again, so the edge pixels appear twice in a row.
    EXPECT_EQ(nn(Extend::Reflect, 4), pm->pixels[3]);
    EXPECT_EQ(nn(Extend::Reflect, 4.5), pm->pixels[3]);
    EXPECT_EQ(nn(Extend::Reflect, 8), pm->pixels[0]);
}

TEST(ImagePainter, BilinearAndCubicAtPixelCentres) {
    auto pm = tiny();
    EXPECT_EQ(sample(image_at(ImageQuality::Medium, Extend::Pad, 0), *pm, 1.5), pm->pixels[1]);
    // Half way between pixels 1 and 2: fx = 128.
    uint32_t mid = sample(image_at(ImageQuality::Medium, Extend::Pad, 0), *pm, 2.0);
    uint32_t a = pm->pixels[1] & 0xFF, b = pm->pixels[2] & 0xFF;
    // The weights 127 and 128 add up to 255. With red 30 and 60 this is (3810 + 7680 + 255) >> 8 =
    // 45.
    uint32_t top = (a * 127 + b * 128 + 255) >> 8;
    // Vertically the sample is on the centre of row 0, so the second tap has weight 0 and 45
    // passes through unchanged.
    EXPECT_EQ(mid & 0xFF, (top * 255 + top * 0 + 255) >> 8);
    // The cubic at a pixel centre mixes its neighbours: 16/18 and 1/18 each.
    uint32_t hq = sample(image_at(ImageQuality::High, Extend::Pad, 0), *pm, 1.5);
    auto row = [&](int r) {
        return (16.0f * (pm->pixels[r * 4 + 1] & 0xFF) + (pm->pixels[r * 4] & 0xFF) +
                (pm->pixels[r * 4 + 2] & 0xFF)) /
               18.0f;
    };
    // Vertically the taps are rows -1, 0 (padded to row 0), 1 and 2 (padded to row 1).
    float expect = row(0) * 17.0f / 18.0f + row(1) / 18.0f;
    EXPECT_NEAR(float(hq & 0xFF), expect, 1.0f);
    // A cubic filter can overshoot, so the result must still keep colour no greater than alpha.
    EXPECT_LE(hq & 0xFF, hq >> 24);
}

TEST(ImagePainter, ImageFillAtAnIntegerOffsetCopiesThePixels) {
    auto pm = tiny();
    auto ctx = RenderContext::new_with(16, 8, {});
    ctx->paint = ImagePaint{pm, {Extend::Pad, Extend::Pad, ImageQuality::Medium, 1.0f}};
    ctx->paint_transform = Affine::translate(4, 2);
    // The rectangle matches the shifted 4 × 2 image exactly, so no extend mode comes into play and
    // the opaque pixels must arrive bit for bit.
    ctx->fill_rect(4, 2, 8, 4);
    test::Image img = test::blank(16, 8);
    ctx->rasterize(img.target(), nullptr);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            uint32_t v;
            std::memcpy(&v, &img.px[((y + 2) * 16 + x + 4) * 4], 4);
            EXPECT_EQ(v, pm->pixels[y * 4 + x]);
        }
    EXPECT_EQ(img.at(3, 2, 3), 0);
}

// Bilinear fills whose source column does not depend on the row take their
// column taps from a per-thread cache; a shear too small to move any sample
// takes the per-band computation instead. Both must give the same bytes at the
// image's edge columns under every extend mode, for mirrored and shrunk images,
// with more images than the cache holds, and in a second frame.
TEST(ImagePainter, CachedBilinearColumnsMatchThePerBandColumns) {
    auto pm = std::make_shared<Pixmap>();
    pm->width = 13;
    pm->height = 7;
    for (uint32_t i = 0; i < 13u * 7u; ++i) pm->pixels.push_back(0xFF000000u | (i * 2654435761u >> 8));
    pm->may_have_transparency = false;
    auto render = [&](uint8_t level, double shear) {
        auto ctx = RenderContext::new_with(120, 90, {level, 0});
        test::Image img = test::blank(120, 90);
        for (int frame = 0; frame < 2; ++frame) {
            // The second frame reuses the context, so the recorded fills and encoded paints of the
            // first are dropped before the same sequence is drawn again.
            ctx->dispatcher().reset(120, 90);
            ctx->encoded_paints().clear();
            int n = 0;
            for (Extend ex : {Extend::Pad, Extend::Repeat, Extend::Reflect})
                for (double sx : {1.7, -2.3, 0.6, 3.0})
                    for (double ox : {0.0, 0.5}) {
                        ctx->paint = ImagePaint{pm, {ex, Extend::Pad, ImageQuality::Medium, 1.0f}};
                        // The offsets spread the 24 fills over the target. The largest possible x0
                        // is 82.5 and y0 is 61, so each 33 × 25 rectangle stays inside 120 × 90.
                        const double x0 = 3 + (n * 7) % 80 + ox, y0 = 2 + (n * 11) % 60;
                        // A negative scale draws to the left of its origin, so the origin moves
                        // right by 30, about the mirrored width of 13 · 2.3 = 29.9, to bring the
                        // image back under its rectangle.
                        ctx->paint_transform = Affine{sx, 0, shear, 1.3, sx < 0 ? x0 + 30 : x0, y0};
                        ctx->fill_rect(x0, y0, x0 + 33, y0 + 25);
                        ++n;
                    }
            ctx->rasterize(img.target(), nullptr);
        }
        return img.px;
    };
    for (uint8_t level : {LEVEL_SCALAR, LEVEL_SSE42, LEVEL_AVX2}) {
        if (effective_level(level) != level) continue;
        // A shear of 1e-300 is not equal to zero, which is enough to select the other path, yet it
        // vanishes when added to any coordinate of this size.
        EXPECT_EQ(render(level, 0.0), render(level, 1e-300)) << int(level);
    }
}

TEST(ImagePainter, ImageIdsResolveThroughTheRegistry) {
    ImageRegistry reg;
    EXPECT_EQ(reg.resolve(3), nullptr);
    reg.insert(3, tiny());
    auto ctx = RenderContext::new_with(8, 4, {});
    ctx->paint = ImagePaint{ImageId{3, false}, {}};
    ctx->fill_rect(0, 0, 4, 2);
    ctx->paint = ImagePaint{ImageId{99, false}, {}};  // unknown: reported, not painted
    ctx->fill_rect(4, 0, 8, 2);
    test::Image img = test::blank(8, 4);
    // The registry is handed over at rasterization, after both fills were recorded with bare ids.
    // The unknown id must leave its own rectangle empty without stopping the valid fill beside it.
    ctx->rasterize(img.target(), &reg);
    EXPECT_EQ(img.at(1, 0, 3), 255);
    EXPECT_EQ(img.at(5, 0, 3), 0);
}

TEST(ImagePainter, TintIsAppliedBeforeCompositing) {
    auto pm = tiny();
    auto ctx = RenderContext::new_with(8, 4, {});
    ctx->paint = ImagePaint{pm, {}};
    ctx->tint = Tint{{1, 1, 1, 0.5f}, TintMode::Multiply};
    ctx->fill_rect(0, 0, 4, 2);
    test::Image img = test::blank(8, 4);
    ctx->rasterize(img.target(), nullptr);
    // The target is blank, so the final alpha is just that of the tinted source: (255 · 128 + 255)
    // >> 8 = 128. A tint that came after compositing would also have scaled whatever lay beneath.
    EXPECT_EQ(img.at(0, 0, 3), mul255(255, 128));
}

}  // namespace
}  // namespace vindle::tarnstrip_cpu
