// The high-precision render mode over whole frames: the same scenes at 8 bits
// and at high precision (within 1 per channel where the 8-bit rounding allows),
// every SIMD level, gradients, images and layers, and the painters' edge cases.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "render/vector-rasterizer/fine_f32.hpp"
#include "render/vector-rasterizer/tests/util.hpp"

namespace vindle::tarnstrip_cpu {
namespace {

using ImagePaint = vindle::tarnstrip_cpu::Image;

// GREEN has a channel above its alpha (0.8 over 0.7), so these are straight colours, not
// premultiplied ones.
const Color PRECISE_RED{1, 0, 0, 1}, PRECISE_BLUE{0, 0, 1, 1}, GREEN{0, 0.8f, 0.2f, 0.7f};

// Both pixel words are premultiplied with red in the lowest byte: 0x80604010 is red 0x10, green
// 0x40, blue 0x60, alpha 0x80. No channel exceeds its alpha, and the cubic overshoot checks in
// ImageExtendRulesAndFilters rely on that. Pixel (0, 0) is the half-transparent one, since x + y
// is even there.
std::shared_ptr<Pixmap> checker(uint16_t w, uint16_t h) {
    auto pm = std::make_shared<Pixmap>();
    pm->width = w;
    pm->height = h;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) pm->pixels.push_back(((x + y) % 2) ? 0xFF2030C0u : 0x80604010u);
    // Set by hand to agree with the pixels above, half of which have alpha 0x80.
    pm->may_have_transparency = true;
    return pm;
}

// The middle stop is translucent, so a ramp built here varies in alpha as well as in colour.
Gradient gradient(std::variant<LinearGradient, RadialGradient, SweepGradient> kind, Extend e) {
    Gradient g;
    g.kind = kind;
    g.stops = {{0, PRECISE_RED}, {0.5f, GREEN}, {1, PRECISE_BLUE}};
    g.extend = e;
    return g;
}

using PreciseScene = std::function<void(RenderContext&)>;

// Goes through the dispatcher rather than RenderContext::rasterize so that the precision can be
// chosen per call. Recording has to be finished before rasterize runs, and the encoded paints must
// come from the same context that recorded the scene. A scene is rerun on a fresh context for each
// call, so it must draw the same thing every time.
test::Image precise_render(uint16_t w, uint16_t h, uint8_t level, bool precise, const PreciseScene& scene) {
    auto ctx = RenderContext::new_with(w, h, {level, 0});
    scene(*ctx);
    ctx->dispatcher().finish_recording();
    test::Image img = test::blank(w, h);
    ctx->dispatcher().rasterize(img.target(), w, h, precise ? OPT_FLOAT : 0, ctx->encoded_paints(), nullptr);
    return img;
}

struct PreciseCase {
    const char* name;
    PreciseScene scene;
    int max;  // largest channel difference allowed against 8 bits
};

// The scenes are laid out for the 80 by 64 frame that the test below renders. Paint, paint
// transform and filter are context state that stays set between fills, so the order of statements
// within a scene matters.
std::vector<PreciseCase> precise_cases() {
    return {
        {"solid shapes",
         [](RenderContext& c) {
             c.paint = PRECISE_RED;
             c.fill_path(test::circle(30, 30, 20));
             c.paint = GREEN;
             c.fill_rect(10, 10, 70, 40);
             c.paint = Color{0.2f, 0.4f, 0.9f, 0.5f};
             c.fill_path(test::star(50, 40, 22));
         },
         1},
        {"gradients in every extend mode",
         [](RenderContext& c) {
             // The ramp spans x from 10 to 40 while the fill runs from 0 to 80, so both padded
             // ends are visible.
             c.paint = gradient(LinearGradient{{10, 0}, {40, 0}}, Extend::Pad);
             c.fill_rect(0, 0, 80, 16);
             c.paint = gradient(LinearGradient{{10, 0}, {30, 10}}, Extend::Repeat);
             c.fill_rect(0, 16, 80, 32);
             // The radii run from 2 to 14, but the fill reaches 40 pixels from the centre, so the
             // ramp is mirrored more than once.
             c.paint = gradient(RadialGradient{{40, 48}, 2, {40, 48}, 14}, Extend::Reflect);
             c.fill_rect(0, 32, 80, 64);
         },
         1},
        {"nearest-neighbour images, plain and rotated",
         [](RenderContext& c) {
             auto pm = checker(6, 5);
             c.paint = ImagePaint{pm, {Extend::Repeat, Extend::Reflect, ImageQuality::Low, 1.0f}};
             c.paint_transform = Affine::translate(2, 3);
             c.fill_rect(0, 0, 40, 32);
             // A rotation of about 28 degrees with a scale of about 2.95, the length of (2.6,
             // 1.4). It takes the image off the pixel axes, unlike the plain translation above.
             c.paint_transform = Affine{2.6, 1.4, -1.4, 2.6, 40, 32};
             c.fill_rect(0, 32, 80, 64);
         },
         1},
        {"bilinear images",
         [](RenderContext& c) {
             auto pm = checker(6, 5);
             c.paint = ImagePaint{pm, {Extend::Pad, Extend::Pad, ImageQuality::Medium, 1.0f}};
             c.paint_transform = Affine::translate(40, 0) * Affine::scale(3.0, 3.0);
             c.fill_rect(32, 0, 80, 32);
         },
         1},
        {"cubic images",
         [](RenderContext& c) {
             auto pm = checker(6, 5);
             c.paint = ImagePaint{pm, {Extend::Pad, Extend::Repeat, ImageQuality::High, 1.0f}};
             c.paint_transform = Affine::translate(0, 32) * Affine::scale(4.0, 4.0);
             c.fill_rect(0, 32, 80, 64);
         },
         1},
        {"layers with opacity and blend modes",
         [](RenderContext& c) {
             // An opaque backdrop, so that the two blended layers have something to mix with.
             c.paint = PRECISE_BLUE;
             c.fill_rect(0, 0, 80, 64);
             c.push_layer(3, 1, nullptr, nullptr);  // multiply
             c.paint = Color{1, 0.5f, 0.25f, 0.8f};
             c.fill_path(test::circle(40, 32, 25));
             c.pop_layer();
             c.push_layer(3, 2, nullptr, nullptr);  // screen
             c.paint = Color{0.3f, 0.9f, 0.1f, 0.6f};
             c.fill_rect(5, 5, 45, 45);
             c.pop_layer();
         },
         1},
        // A filter layer is drawn into an 8-bit pixmap and filtered there at
        // either precision; its rounding adds to the composite's below.
        {"a blurred filter layer over a gradient",
         [](RenderContext& c) {
             c.paint = gradient(LinearGradient{{0, 0}, {80, 0}}, Extend::Pad);
             c.fill_rect(0, 0, 80, 64);
             auto f = std::make_shared<Filter>();
             f->primitives.push_back(BlurPrimitive{2.0f, EdgeMode::None});
             // The expansions reach 6 pixels to each side, three times the blur's 2.0, leaving
             // room for the soft edge around the star.
             f->filter_expansion = {-6, -6, 6, 6};
             f->source_expansion = {-6, -6, 6, 6};
             c.paint = Color{0.2f, 0.4f, 0.9f, 0.6f};
             c.filter = f;
             c.fill_path(test::star(40, 32, 20));
             // The filter would otherwise stay set for whatever is drawn next. The gradient was
             // filled before it was set and so stays sharp.
             c.filter = nullptr;
         },
         2},
    };
}

// Scalar code is the reference twice over: first 8 bits against high precision, then the
// high-precision SIMD levels against the high-precision scalar frame.
TEST(Precise, MatchesTheEightBitFramesAndEveryLevelAgrees) {
    for (const auto& c : precise_cases()) {
        const test::Image lowp = precise_render(80, 64, LEVEL_SCALAR, false, c.scene);
        const test::Image highp = precise_render(80, 64, LEVEL_SCALAR, true, c.scene);
        int max = 0;
        size_t over1 = 0;
        for (size_t i = 0; i < lowp.px.size(); ++i) {
            const int d = std::abs(int(lowp.px[i]) - int(highp.px[i]));
            max = std::max(max, d);
            over1 += d > 1;
        }
        EXPECT_LE(max, c.max) << c.name;
        // Limits how many channels may differ by more than 1. The frame has 80 * 64 * 4 = 20480
        // channels, so at most 409 may. This only adds to the check above where a case allows 2,
        // because a maximum of 1 already leaves over1 at zero.
        EXPECT_LE(over1, lowp.px.size() / 50) << c.name;
        for (uint8_t level : {LEVEL_SSE42, LEVEL_AVX2}) {
            // A level that does not come back unchanged from effective_level would be run as some
            // other level, so it is skipped rather than tested under the wrong name.
            if (effective_level(level) != level) continue;
            const test::Image other = precise_render(80, 64, level, true, c.scene);
            for (size_t i = 0; i < other.px.size(); ++i)
                ASSERT_LE(std::abs(int(other.px[i]) - int(highp.px[i])), 1)
                    << c.name << " level " << int(level);
        }
    }
}

// Works backwards from the painted colour to the table entry it came from, so the extend rule and
// the lookup are tested together without repeating the table's contents here.
TEST(Precise, GradientPainterExtendsAndLooksUp) {
    EncodedGradient g;
    g.ranges = {ColorRange{1.0f, {0, 0, 0, 1}, {1, 1, 1, 0}, AlphaSpace::Premultiplied}};
    const auto& lut = g.f32_table();
    const size_t n = lut.size();
    ASSERT_GE(n, 2u);
    // Paints eight pixels at the same t and identifies the first by comparing its 16 bytes with
    // the table. The match is bitwise, so a painter that interpolated between entries would fail.
    // It changes g's extend and has_undefined on every call, but neither the ranges nor the table
    // reference taken above.
    auto index_of = [&](float t, Extend e, bool undefined = false) -> std::optional<size_t> {
        g.extend = e;
        g.has_undefined = undefined;
        float ts[8];
        for (float& v : ts) v = t;
        float out[32];
        paint_gradient_f32(g, ts, out, 32);
        // Zero alpha counts as undefined only if the caller asked for that handling; otherwise the
        // colour still has to be found in the table.
        if (out[3] == 0.0f && undefined) return std::nullopt;
        for (size_t i = 0; i < n; ++i)
            if (std::memcmp(lut[i].data(), out, 16) == 0) return i;
        // No entry has this index, so a colour missing from the table fails any row's comparison.
        return n + 1;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row {
        float t;
        Extend e;
        size_t entry;
    } rows[] = {
        {-0.3f, Extend::Pad, 0},
        {1.7f, Extend::Pad, n - 1},
        {1.0f, Extend::Pad, n - 1},
        {0.5f, Extend::Pad, size_t(0.5f * float(n - 1))},
        {1.0f, Extend::Repeat, 0},
        {-0.25f, Extend::Repeat, size_t(0.75f * float(n - 1))},
        {1.5f, Extend::Reflect, size_t(0.5f * float(n - 1))},
        {-0.5f, Extend::Reflect, size_t(0.5f * float(n - 1))},
        {2.0f, Extend::Reflect, 0},
        {nan, Extend::Pad, n - 1},
    };
    for (const auto& r : rows) EXPECT_EQ(index_of(r.t, r.e), r.entry) << r.t << " " << int(r.e);
    // With has_undefined set, the same NaN must give transparent pixels instead of the last entry.
    EXPECT_EQ(index_of(nan, Extend::Pad, true), std::nullopt);
}

TEST(Precise, ImageExtendRulesAndFilters) {
    struct Row {
        float v;
        Extend e;
        uint32_t column;
    } rows[] = {
        {5.3f, Extend::Pad, 3},     {-2.0f, Extend::Pad, 0},    {4.5f, Extend::Repeat, 0},
        {-0.5f, Extend::Repeat, 3}, {4.5f, Extend::Reflect, 3}, {8.25f, Extend::Reflect, 0},
    };
    for (const auto& r : rows)
        EXPECT_EQ(static_cast<uint32_t>(extend_axis_f32(r.v, r.e, 4.0f, 0.25f)), r.column)
            << r.v << " " << int(r.e);
    // Reflect on a height of 8: 12.5 mirrors to 3.5 less one unit in the last place.
    EXPECT_EQ(extend_axis_f32(12.5f, Extend::Reflect, 8.0f, 0.125f), std::nextafter(3.5f, 0.0f));
    // The cubic weights sum to 1 (within the stored constants' rounding).
    for (float f : {0.0f, 0.25f, 0.5f, 0.9f}) {
        float w[4];
        cubic_weights(f, w);
        EXPECT_NEAR(w[0] + w[1] + w[2] + w[3], 1.0f, 1e-6f) << f;
    }
    // Medium quality at an exact pixel centre reproduces the pixel; high
    // quality never overshoots: no channel above alpha, none outside 0..1.
    auto pm = checker(6, 5);
    EncodedImage img;
    img.source = SharedPixmap(pm);
    img.transform = Affine::translate(0, 0);
    // One pixel right or down on the target moves one pixel in the image, so the positions passed
    // to the painter are image coordinates.
    img.x_advance[0] = 1;
    img.x_advance[1] = 0;
    img.y_advance[0] = 0;
    img.y_advance[1] = 1;
    img.sampler.quality = ImageQuality::Medium;
    float out[16];
    paint_image_f32(img, *pm, 2.5, 1.5, out, 16);
    // Position (2.5, 1.5) is the centre of pixel (2, 1), word 1 * 6 + 2 = 8. The factor
    // 0.003921569 is 1/255, so its red byte 0xC0 = 192 must come out as about 0.753.
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&pm->pixels[1 * 6 + 2]);
    for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(out[c], float(p[c]) * 0.003921569f);
    img.sampler.quality = ImageQuality::High;
    // Room for 24 RGBA pixels, enough for the run to cross many of the checker's hard edges, where
    // a cubic with negative lobes overshoots.
    float hq[16 * 6];
    paint_image_f32(img, *pm, 0.3, 0.7, hq, 16 * 6);
    for (int i = 0; i < 24; ++i) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_GE(hq[4 * i + c], 0.0f);
            EXPECT_LE(hq[4 * i + c], 1.0f);
        }
        for (int c = 0; c < 3; ++c) EXPECT_LE(hq[4 * i + c], hq[4 * i + 3]);
    }
    // A NaN position: pixel (0, 0) at low quality, transparent black at high.
    img.transform = Affine{std::numeric_limits<double>::quiet_NaN(), 0, 0, 1, 0, 0};
    img.sampler.quality = ImageQuality::High;
    float nanq[16];
    paint_image_f32(img, *pm, 0.5, 0.5, nanq, 16);
    for (int c = 0; c < 4; ++c) EXPECT_EQ(nanq[c], 0.0f);
    img.sampler.quality = ImageQuality::Low;
    img.y_advance[0] = 1;  // not axis-aligned: the general painter
    paint_image_f32(img, *pm, 0.5, 0.5, nanq, 16);
    const uint8_t* p0 = reinterpret_cast<const uint8_t*>(&pm->pixels[0]);
    for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(nanq[c], float(p0[c]) * 0.003921569f);
}

}  // namespace
}  // namespace vindle::tarnstrip_cpu

namespace vindle::tarnstrip_cpu {
namespace {

// RGBA bytes of an opaque PNG read with cairo.
std::vector<uint8_t> read_png(const std::string& name, int& w, int& h) {
    cairo_surface_t* s =
        cairo_image_surface_create_from_png((std::string(VINDLE_TEST_FIXTURES) + "/" + name).c_str());
    EXPECT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS) << name;
    w = cairo_image_surface_get_width(s);
    h = cairo_image_surface_get_height(s);
    const int stride = cairo_image_surface_get_stride(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    std::vector<uint8_t> out(size_t(w) * h * 4);
    // Copied row by row because cairo may pad its rows beyond w * 4 bytes. The pixel is a
    // native-endian word with alpha on top, so shifting gives RGBA order on either byte order.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t v;
            std::memcpy(&v, data + size_t(y) * stride + size_t(x) * 4, 4);
            uint8_t* o = &out[(size_t(y) * w + x) * 4];
            o[0] = uint8_t(v >> 16), o[1] = uint8_t(v >> 8), o[2] = uint8_t(v), o[3] = uint8_t(v >> 24);
        }
    cairo_surface_destroy(s);
    return out;
}

// Compares against a stored enlargement instead of a second renderer, so it also catches an error
// shared by all of our own render modes.
TEST(Precise, HighQualityImagesMatchImageMagicksMitchellAwayFromEdges) {
    int sw = 0, sh = 0, bw = 0, bh = 0;
    const auto src = read_png("mitchell_src.png", sw, sh);
    const auto big = read_png("mitchell_x4.png", bw, bh);
    // The stored enlargement must be four times as wide as the source, or the scale of 4 below
    // would line up the wrong pixels. ASSERT stops the test before any indexing by those sizes.
    ASSERT_EQ(sw * 4, bw);
    auto pm = std::make_shared<Pixmap>();
    pm->width = uint16_t(sw);
    pm->height = uint16_t(sh);
    for (size_t i = 0; i < src.size(); i += 4) {
        uint32_t v;
        // Copies the bytes in memory order, which keeps red first as the pixmap stores it.
        std::memcpy(&v, &src[i], 4);
        pm->pixels.push_back(v);
    }
    pm->may_have_transparency = false;
    const auto ours = precise_render(uint16_t(bw), uint16_t(bh), LEVEL_SCALAR, true, [&](RenderContext& c) {
        c.paint = ImagePaint{pm, {Extend::Pad, Extend::Pad, ImageQuality::High, 1.0f}};
        c.paint_transform = Affine::scale(4.0, 4.0);
        c.fill_rect(0, 0, bw, bh);
    });
    int max = 0;
    // The margin of 8 output pixels is 2 source pixels, the reach of the cubic to either side.
    // Output x = 8 samples at 8.5 / 4 = 2.125 and so reads columns 0 to 3, all inside the image.
    // Nearer the border the result would depend on how each program extends its edges.
    for (int y = 8; y < bh - 8; ++y)
        for (int x = 8; x < bw - 8; ++x)
            for (int c = 0; c < 3; ++c)
                max = std::max(max, std::abs(int(ours.at(x, y, c)) - int(big[(size_t(y) * bw + x) * 4 + c])));
    EXPECT_LE(max, 2);
}

}  // namespace
}  // namespace vindle::tarnstrip_cpu
