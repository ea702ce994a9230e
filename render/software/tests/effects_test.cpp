/*
 * Checks the glow, drop shadow, bevel and gradient filters against plain per-pixel versions kept
 * here, and against results worked out by hand on small squares. The per-pixel versions share one
 * path: the alpha of the content box plus a margin is copied and blurred into a Plane, which is
 * then read at shifted positions and mixed with each pixel. They write in place, which works
 * because the plane is complete before the first write. Pixels are premultiplied RGBA, while
 * filter colours stay unmultiplied until they are mixed. Filters change their target, so every
 * SIMD level gets a new copy of the source.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "render/software/filters/steps.hpp"
#include "render/software/tests/reference.hpp"

namespace vindle::render_software::filters {
namespace {

using ref::Image;
using ref::Rgba;

// A NaN fails the first comparison and comes out as 0, so neither the integer cast in byte nor the
// ramp index in ref_bevel_family ever sees one.
float effects_clamp01(float x) {
    float v = x > 0.0f ? x : 0.0f;
    return v < 1.0f ? v : 1.0f;
}
// Rounds half up, because the cast drops the fraction after 0.5 is added: 0.5 gives 127.5 + 0.5 =
// 128, and 1.0 gives 255.5, hence 255. Without the clamp, a sum above 1 would wrap in uint8_t.
uint8_t byte(float x) { return static_cast<uint8_t>(static_cast<int>(effects_clamp01(x) * 255.0f + 0.5f)); }

// Blurred alpha of one rectangle of the image, stored row by row and scaled so that opaque is 1.
// Cell (i, j) belongs to image pixel (x0 + i, y0 + j); the loops that write results back depend on
// this.
struct Plane {
    size_t x0, y0, w, h;
    std::vector<float> v;  // blurred alpha / 255
    // Indices are signed since shifted reads run past the left and top edges. Outside cells count
    // as transparent, so callers may ask for the right and lower neighbours of the last cell
    // without a check of their own.
    float at(int64_t i, int64_t j) const {
        return (i < 0 || j < 0 || i >= static_cast<int64_t>(w) || j >= static_cast<int64_t>(h))
                   ? 0.0f
                   : v[j * w + i];
    }
    // Bilinear at a position with pixel centres at +0.5.
    float sample(float x, float y) const {
        // Taking off 0.5 turns a centre-based position into a cell index: sample(3.5, 2.5) gives
        // xs = 3 and ys = 2 with no fraction, which is exactly at(3, 2).
        const float xs = x - 0.5f, ys = y - 0.5f;
        // Uses floor because a bare cast rounds toward zero. For xs = -0.25 the left cell must be
        // -1 with fx = 0.75, so that the border fades from the transparent outside into column 0.
        const int64_t i = static_cast<int64_t>(std::floor(xs)), j = static_cast<int64_t>(std::floor(ys));
        const float fx = xs - std::floor(xs), fy = ys - std::floor(ys);
        const float top = at(i, j) + fx * (at(i + 1, j) - at(i, j));
        const float bottom = at(i, j + 1) + fx * (at(i + 1, j + 1) - at(i, j + 1));
        return top + fy * (bottom - top);
    }
};

// Region, blurred plane and so on as the filters describe them.
std::optional<Plane> alpha_plane(const Image& img, uint32_t mx, uint32_t my, unsigned passes, float bx,
                                 float by) {
    // With no content there is no region to work on. The callers then return early and leave the
    // image as it was, whatever their flags say.
    auto cb = ref::content(img);
    if (!cb) return std::nullopt;
    // The box comes back as left, top, right, bottom, so the plane's size is a difference of
    // corners. The copy below reads img.px without a bounds check and depends on the box lying
    // inside the image, hence the image size among the arguments.
    const auto r = ref::grow(*cb, mx, my, img.w, img.h);
    Plane p{r[0], r[1], r[2] - r[0], r[3] - r[1], {}};
    p.v.resize(p.w * p.h);
    for (size_t j = 0; j < p.h; ++j)
        for (size_t i = 0; i < p.w; ++i) p.v[j * p.w + i] = img.px[((p.y0 + j) * img.w + p.x0 + i) * 4 + 3];
    // Blurs in byte units, 0 to 255, and scales afterwards. The two orders agree on paper, but
    // float rounding can differ in the last bit, and that can push a channel over a rounding step
    // in byte.
    ref::blur_plane(p.v, p.w, p.h, passes, bx, by);
    for (float& x : p.v) x = x / 255.0f;
    return p;
}

// Turns 16.16 fixed point into pixels, capped at 255: 327680 gives 5.0, and a stored width of 300
// pixels is treated as 255.
float width_of(int32_t fixed) { return std::min(static_cast<float>(fixed) / 65536.0f, 255.0f); }

// Reference for glow, and with a non-zero (dx, dy) for the drop shadow. The low five flag bits
// hold the pass count, and the three bits above choose among five formulas. Strength is 8.8 fixed
// point, so 256 leaves the blurred alpha as it is and 512 doubles it before clamping.
void ref_glow(Image& img, const swf::GlowFilter& g, float dx, float dy) {
    const float bx = width_of(g.blur_x.get()), by = width_of(g.blur_y.get());
    const unsigned passes = g.flags.bits & 31;
    const bool inner = g.flags.bits & 0x80, knockout = g.flags.bits & 0x40, composite = g.flags.bits & 0x20;
    const float k = g.strength.get() / 256.0f;
    const float cc[3] = {g.color.r / 255.0f, g.color.g / 255.0f, g.color.b / 255.0f};
    const float ca = g.color.a / 255.0f;
    // Each pass spreads the alpha by one reach, and the shift can carry it further by up to the
    // offset. Fractions round up, so dx = 2.5 adds 3 columns; a smaller margin would cut off the
    // edge of the glow.
    const uint32_t mx = passes * ref::reach(bx) + static_cast<uint32_t>(std::ceil(std::fabs(dx)));
    const uint32_t my = passes * ref::reach(by) + static_cast<uint32_t>(std::ceil(std::fabs(dy)));
    auto p = alpha_plane(img, mx, my, passes, bx, by);
    if (!p) return;
    for (size_t j = 0; j < p->h; ++j)
        for (size_t i = 0; i < p->w; ++i) {
            // The plane at (i - dx, j - dy), bilinear in the order of the row interpolation.
            const float x = ((static_cast<float>(i) + 0.5f) - dx) - 0.5f;
            // Subtracting the offset from the read position moves the effect the other way, by
            // +dy: with dy = 3, output row 10 reads plane row 7.
            const float y = ((static_cast<float>(j) + 0.5f) - dy) - 0.5f;
            const int64_t fi = static_cast<int64_t>(std::floor(x)), fj = static_cast<int64_t>(std::floor(y));
            const float fx = x - std::floor(x), fy = y - std::floor(y);
            float b;
            // Whole offsets land exactly on one cell, so no neighbours are mixed in. With dx = 2.5
            // the fraction is 0.5 and the other branch averages two columns.
            if (fx == 0.0f && fy == 0.0f) {
                b = p->at(fi, fj);
            } else {
                const float top = (p->at(fi + 1, fj) - p->at(fi, fj)) * fx + p->at(fi, fj);
                const float bottom = (p->at(fi + 1, fj + 1) - p->at(fi, fj + 1)) * fx + p->at(fi, fj + 1);
                b = (bottom - top) * fy + top;
            }
            uint8_t* px = img.at(static_cast<uint32_t>(p->x0 + i), static_cast<uint32_t>(p->y0 + j));
            const float gA = px[3] / 255.0f;
            uint8_t out[4];
            if (!inner && knockout) {
                // Knockout is tested before composite, so with both bits set the source still
                // disappears. Under an opaque pixel gA = 1 makes e zero; under a transparent one
                // the glow keeps its full value.
                const float e = (1.0f - gA) * (effects_clamp01(b * k) * ca);
                for (int c = 0; c < 3; ++c) out[c] = byte(cc[c] * e);
                out[3] = byte(e);
            } else if (!inner && composite) {
                // The source is laid over the glow. An opaque pixel gives the glow a weight of 0
                // and keeps its colour; at gA = 0 only the glow is left. px is added as it stands
                // because it is already premultiplied.
                const float f = effects_clamp01(b * k) * ca;
                for (int c = 0; c < 3; ++c) out[c] = byte((cc[c] * f) * (1.0f - gA) + px[c] / 255.0f);
                out[3] = byte((1.0f - gA) * f + gA);
            } else if (!inner) {
                // Neither knockout nor composite: the glow replaces the pixel, also beneath the
                // shape, since gA takes no part.
                const float e = effects_clamp01(b * k) * ca;
                for (int c = 0; c < 3; ++c) out[c] = byte(cc[c] * e);
                out[3] = byte(e);
            } else if (knockout || !composite) {
                // Inner effects start from 1 - b, so they are strongest where the blur has pulled
                // in the transparent outside. Multiplying by gA confines them to the shape.
                // Knockout and a missing composite bit give the same result here.
                const float e = (effects_clamp01((1.0f - b) * k) * ca) * gA;
                for (int c = 0; c < 3; ++c) out[c] = byte(cc[c] * e);
                out[3] = byte(e);
            } else {
                // The glow is mixed into the shape's own colour. For an opaque black pixel, a
                // channel with cc = 1 and f = 0.5 becomes 0.5, stored as 128.
                const float f = effects_clamp01((1.0f - b) * k) * ca;
                for (int c = 0; c < 3; ++c) out[c] = byte((cc[c] * f) * gA + (px[c] / 255.0f) * (1.0f - f));
                // An inner composite recolours the shape but must not alter its coverage, so the
                // alpha is the source's own.
                out[3] = byte(gA);
            }
            std::copy(out, out + 4, px);
        }
}

// Where a bevel or gradient effect shows: inside the source, outside it, or across both.
enum class Type { Inner, Outer, Full };

// Mixes a premultiplied effect colour e into the pixel. Full puts e over the source, Outer puts it
// behind, and Inner scales it by the source's alpha. Knockout drops the source's term but keeps
// that scaling, so an inner effect stays within the shape.
void combine(Type type, bool knockout, const float (&e)[4], uint8_t* px) {
    float s[4], o[4];
    for (int c = 0; c < 4; ++c) s[c] = px[c] / 255.0f;
    for (int c = 0; c < 4; ++c) {
        switch (type) {
            case Type::Full: o[c] = knockout ? e[c] : e[c] + s[c] * (1.0f - e[3]); break;
            case Type::Inner:
                // The alpha row adds up to s[3] on paper: e[3] = 0.5 on an opaque pixel gives 0.5
                // + 0.5 = 1. Colour needs its own row because its second term uses s[c] in place
                // of s[3].
                o[c] = knockout ? e[c] * s[3]
                                : (c < 3 ? e[c] * s[3] + s[c] * (1.0f - e[3])
                                         : e[3] * s[3] + s[3] * (1.0f - e[3]));
                break;
            case Type::Outer: o[c] = knockout ? e[c] * (1.0f - s[3]) : s[c] + e[c] * (1.0f - s[3]); break;
        }
    }
    for (int c = 0; c < 4; ++c) px[c] = byte(o[c]);
}

// Bevel (gradient = null) or gradient effect.
void ref_bevel_family(Image& img, int32_t bxf, int32_t byf, int32_t angle, int32_t distance, int16_t strength,
                      uint8_t flags, const swf::BevelFilter* bevel, const swf::GradientFilter* grad,
                      bool grad_bevel) {
    // Must come before ramp_of: with no colours there is nothing to interpolate, and the image
    // stays as it is.
    if (grad && grad->colors.empty()) return;
    const float bx = width_of(bxf), by = width_of(byf);
    // Only four bits of pass count here, against five for glow, because 0x10 selects the Full
    // type.
    const unsigned passes = flags & 15;
    const double a = angle / 65536.0, d = distance / 65536.0;
    // Rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3. The constant is the largest
    // double below 0.5. Adding a true 0.5 to 0.49999999999999994 would round up to 1.0 and yield 1
    // where 0 is right.
    auto round_away = [](double v) { return std::trunc(v + std::copysign(0.49999999999999994, v)); };
    const float dx = static_cast<float>(round_away(std::cos(a) * d));
    const float dy = static_cast<float>(round_away(std::sin(a) * d));
    const float k = strength / 256.0f;
    // 0x10 is looked at first, so flags of 0x90 mean Full, although the 0x80 bit still reverses
    // the gradient glow further down.
    const Type type = (flags & 0x10) ? Type::Full : (flags & 0x80) ? Type::Inner : Type::Outer;
    const bool knockout = flags & 0x40;
    const uint32_t mx = passes * ref::reach(bx) + static_cast<uint32_t>(std::ceil(std::fabs(dx)));
    const uint32_t my = passes * ref::reach(by) + static_cast<uint32_t>(std::ceil(std::fabs(dy)));
    std::vector<RampEntry> ramp;
    if (grad) ramp = ramp_of(grad->colors);
    auto p = alpha_plane(img, mx, my, passes, bx, by);
    if (!p) return;
    for (size_t j = 0; j < p->h; ++j)
        for (size_t i = 0; i < p->w; ++i) {
            const float cx = i + 0.5f, cy = j + 0.5f;
            float e[4];
            if (bevel) {
                // Compares the alpha ahead of the pixel with the alpha behind it along the offset.
                // With offset (3, 3), a pixel on the left edge sees the shape ahead and nothing
                // behind, so ap - am is positive and it takes the highlight. The opposite edge
                // takes the shadow.
                const float ap = p->sample(cx + dx, cy + dy), am = p->sample(cx - dx, cy - dy);
                const float h = effects_clamp01((ap - am) * k), s = effects_clamp01((am - ap) * k);
                const Rgba hl = bevel->highlight_color, sh = bevel->shadow_color;
                const float hc[4] = {hl.r / 255.0f, hl.g / 255.0f, hl.b / 255.0f, hl.a / 255.0f};
                const float scol[4] = {sh.r / 255.0f, sh.g / 255.0f, sh.b / 255.0f, sh.a / 255.0f};
                // h and s come from opposite differences, so at most one is above 0 and the sum
                // never mixes both colours. Each colour is multiplied by its own alpha here, as
                // combine expects.
                for (int c = 0; c < 3; ++c) e[c] = h * (hc[c] * hc[3]) + s * (scol[c] * scol[3]);
                e[3] = h * hc[3] + s * scol[3];
            } else {
                float L;
                if (grad_bevel) {
                    const float ap = p->sample(cx + dx, cy + dy), am = p->sample(cx - dx, cy - dy);
                    // Moves the signed difference to the middle of the ramp: at strength 1, -1
                    // maps to 0, no difference to 0.5 and +1 to 1. Flat areas therefore take the
                    // middle entry, not the first.
                    L = ((ap - am) * k) * 0.5f + 0.5f;
                } else {
                    const float av = p->sample(cx - dx, cy - dy);
                    // An inner gradient glow runs the ramp backwards, so its strong end lies where
                    // the alpha is low. This follows the 0x80 bit, not the chosen type.
                    L = (flags & 0x80) ? (1.0f - av) * k : av * k;
                }
                // Turns the level into an index from 0 to 255, so the ramp needs 256 entries. A
                // level of 0.5 gives 127.5 + 0.49999997, which a float holds as 128, so entry 128
                // is used.
                const float n = std::min(std::trunc(effects_clamp01(L) * 255.0f + 0.49999997f), 255.0f);
                const Rgba c = ramp[static_cast<size_t>(n)].color;
                // Ramp colours are not premultiplied, so each channel is multiplied by this alpha
                // before it goes to combine.
                const float al = c.a / 255.0f;
                e[0] = (c.r / 255.0f) * al;
                e[1] = (c.g / 255.0f) * al;
                e[2] = (c.b / 255.0f) * al;
                e[3] = al;
            }
            combine(type, knockout, e,
                    img.at(static_cast<uint32_t>(p->x0 + i), static_cast<uint32_t>(p->y0 + j)));
        }
}

Image shape_image(uint32_t seed) {
    Image img = ref::noise(72, 60, seed, 20, 15, 50, 45);
    ref::fill_rect(img, 26, 20, 44, 40, Rgba{200, 120, 40, 255});
    return img;
}

// Four parameter sets times the eight combinations of inner, knockout and composite. Shifting by 5
// puts the three bits above the pass count: flags = 5 with 2 passes gives 0xA2. The last set has
// no passes and so skips the blur.
TEST(Glow, MatchesReferenceForEveryFlagCombination) {
    struct Case {
        float bx, by;
        unsigned passes;
        int16_t strength;
        Rgba color;
    } cases[] = {{5.0f, 5.0f, 1, 256, {255, 0, 0, 255}},
                 {9.0f, 3.0f, 2, 512, {10, 200, 30, 128}},
                 {40.0f, 14.0f, 3, 100, {0, 0, 255, 200}},
                 {1.0f, 1.0f, 0, 300, {255, 255, 255, 255}}};
    int n = 0;
    for (const auto& c : cases)
        for (uint8_t flags = 0; flags < 8; ++flags) {
            const auto g =
                ref::glow_rec(c.color, c.bx, c.by, c.strength, static_cast<uint8_t>((flags << 5) | c.passes));
            const Image src = shape_image(static_cast<uint32_t>(++n));
            Image expected = src;
            ref_glow(expected, g, 0.0f, 0.0f);
            for (SimdLevel l : ref::levels()) {
                Image img = src;
                glow(l, img.target(), g, 0.0f, 0.0f);
                ASSERT_TRUE(ref::same(img.px, expected.px))
                    << ref::name(l) << " flags=" << int(g.flags.bits) << " b=" << c.bx;
            }
        }
}

// Covers both ways of reading the plane, whole shifts and bilinear ones, with either sign, for the
// outer and the inner glow.
TEST(Glow, ShiftedByWholeAndFractionalOffsets) {
    const auto g = ref::glow_rec({0, 0, 0, 200}, 4.0, 4.0, 256, 0x20 | 2);
    for (auto [dx, dy] : {std::pair{3.0f, -2.0f}, {0.0f, 5.0f}, {2.5f, 0.0f}, {-1.25f, 3.75f}})
        for (uint8_t inner : {0, 0x80}) {
            auto gi = g;
            gi.flags.bits |= inner;
            const Image src = shape_image(3);
            Image expected = src;
            ref_glow(expected, gi, dx, dy);
            for (SimdLevel l : ref::levels()) {
                Image img = src;
                glow(l, img.target(), gi, dx, dy);
                ASSERT_TRUE(ref::same(img.px, expected.px)) << ref::name(l) << " dx=" << dx << " dy=" << dy;
            }
        }
}

// Regions of 65536 pixels and more are cut into row chunks on the filter pool.
TEST(Glow, ChunkedOnManyThreadsMatchesReference) {
    ref::EnvGuard env("VINDLE_FILTER_THREADS", "4");
    Image src = ref::noise(300, 260, 77, 40, 40, 260, 220);
    ref::fill_rect(src, 90, 80, 200, 180, Rgba{30, 60, 90, 255});
    // In order: outer composite, inner composite, outer knockout and the inner effect alone, with
    // different pass counts.
    for (uint8_t flags : {0x20 | 2, 0x80 | 0x20 | 2, 0x40 | 1, 0x80 | 3}) {
        const auto g = ref::glow_rec({200, 100, 50, 220}, 12, 7, 400, flags);
        Image expected = src;
        ref_glow(expected, g, 0, 0);
        for (SimdLevel l : ref::levels()) {
            Image img = src;
            glow(l, img.target(), g, 0, 0);
            ASSERT_TRUE(ref::same(img.px, expected.px)) << ref::name(l) << " flags=" << int(flags);
        }
    }
    // A drop shadow is a glow shifted by the rounded offset, so ref_glow serves as its reference.
    // Angle 2.0 at distance 9 gives about (-3.7, 8.2) before rounding.
    const auto shadow = ref::shadow_rec({0, 0, 0, 255}, 6, 6, 2.0, 9.0, 256, 0x20 | 2);
    const Offset o = offset_of(shadow.angle.get(), shadow.distance.get());
    Image expected = src;
    ref_glow(expected, ref::glow_rec({0, 0, 0, 255}, 6, 6, 256, 0x20 | 2), o.dx, o.dy);
    const Filter f = ref::make<FilterKind::DropShadowFilter>(shadow);
    Image img = src;
    filters::apply(img.target(), std::span<const Filter>(&f, 1));
    EXPECT_TRUE(ref::same(img.px, expected.px));
}

TEST(Glow, TransparentBufferUnchanged) {
    for (uint8_t flags = 0; flags < 8; ++flags) {
        Image img = ref::blank(20, 20);
        Filter f = ref::make<FilterKind::GlowFilter>(
            ref::glow_rec({255, 0, 0, 255}, 6, 6, 256, static_cast<uint8_t>(flags << 5 | 1)));
        filters::apply(img.target(), std::span<const Filter>(&f, 1));
        EXPECT_TRUE(ref::same(img.px, ref::blank(20, 20).px));
    }
}

TEST(Glow, OpaqueSquareCases) {
    auto square = [] {
        Image img = ref::blank(40, 40);
        ref::fill_rect(img, 10, 10, 30, 30, Rgba{255, 255, 255, 255});
        return img;
    };
    const Rgba red{255, 0, 0, 255};
    // Outer, composite: the square is unchanged, a red glow around it.
    Image a = square();
    glow(SimdLevel::None, a.target(), ref::glow_rec(red, 5, 5, 256, 0x20 | 1), 0, 0);
    EXPECT_EQ(a.at(20, 20)[1], 255);
    EXPECT_EQ(a.at(20, 20)[3], 255);
    // One pixel left of the square there is only glow. Pure red premultiplied has its red channel
    // equal to its alpha and no green.
    EXPECT_EQ(a.at(9, 20)[0], a.at(9, 20)[3]);
    EXPECT_GT(a.at(9, 20)[3], 0);
    EXPECT_EQ(a.at(9, 20)[1], 0);
    // Outer, knockout: the square becomes transparent; the glow stays.
    Image b = square();
    glow(SimdLevel::None, b.target(), ref::glow_rec(red, 5, 5, 256, 0x40 | 0x20 | 1), 0, 0);
    EXPECT_EQ(b.at(20, 20)[3], 0);
    EXPECT_GT(b.at(9, 20)[3], 0);
    // Inner, composite: every alpha byte stays.
    Image c = square(), c0 = square();
    glow(SimdLevel::None, c.target(), ref::glow_rec(red, 5, 5, 256, 0x80 | 0x20 | 1), 0, 0);
    for (size_t i = 3; i < c.px.size(); i += 4) ASSERT_EQ(c.px[i], c0.px[i]);
    // The blur at the edge column takes in transparent pixels from outside, so 1 - b is above 0
    // there and some of the white gives way to red.
    EXPECT_LT(c.at(10, 20)[1], 255);  // the edge is tinted red
}

TEST(DropShadow, BandAlongTheRightSide) {
    Image img = ref::blank(40, 20);
    ref::fill_rect(img, 10, 5, 20, 15, Rgba{255, 255, 255, 255});
    // A blur width of 1 keeps the shadow's edges hard. Moved by 4, it covers x from 14 to 24; the
    // square hides the part up to 20.
    Filter f =
        ref::make<FilterKind::DropShadowFilter>(ref::shadow_rec({0, 0, 0, 255}, 1, 1, 0, 4, 256, 0x20 | 1));
    filters::apply(img.target(), std::span<const Filter>(&f, 1));
    for (uint32_t x = 0; x < 40; ++x) {
        const uint8_t* p = img.at(x, 10);
        if (x >= 10 && x < 20) {
            EXPECT_EQ(p[0], 255) << x;  // the square, drawn over its shadow
        } else if (x >= 20 && x < 24) {
            EXPECT_EQ(p[0], 0) << x;
            EXPECT_EQ(p[3], 255) << x;  // the black band
        } else {
            EXPECT_EQ(p[3], 0) << x;
        }
    }
    // Offsets: 45 degrees at distance 4 gives (3, 3); distance 0.5 at angle 0 gives (1, 0).
    const Offset o = offset_of(ref::fixed16(M_PI / 4), ref::fixed16(4));
    EXPECT_EQ(o.dx, 3.0f);
    EXPECT_EQ(o.dy, 3.0f);
    const Offset h = offset_of(0, ref::fixed16(0.5));
    EXPECT_EQ(h.dx, 1.0f);
    EXPECT_EQ(h.dy, 0.0f);
}

// The 24 combinations turn the angle by 0.3 each time, more than a full circle in all, so the
// offsets take every sign. Type 0x90 sets both placement bits and must act as Full.
TEST(Bevel, MatchesReferenceForEveryType) {
    int n = 0;
    for (uint8_t type : {0x00, 0x80, 0x10, 0x90})
        for (uint8_t knockout : {0x00, 0x40})
            for (auto [b, passes] : {std::pair{1.0f, 1u}, {6.0f, 2u}, {33.0f, 1u}}) {
                // The shadow colour goes first, then the highlight. The angle uses n before the
                // increment below, and the seed uses it after.
                const auto bev = ref::bevel_rec({0, 0, 40, 200}, {255, 250, 200, 230}, b, b, 0.8 + n * 0.3,
                                                3.2, 384, static_cast<uint8_t>(type | knockout | passes));
                const Image src = shape_image(static_cast<uint32_t>(++n));
                Image expected = src;
                ref_bevel_family(expected, bev.blur_x.get(), bev.blur_y.get(), bev.angle.get(),
                                 bev.distance.get(), bev.strength.get(), bev.flags.bits, &bev, nullptr,
                                 false);
                const Filter f = ref::make<FilterKind::BevelFilter>(bev);
                for (SimdLevel l : ref::levels()) {
                    Image img = src;
                    apply_at(l, img.target(), std::span<const Filter>(&f, 1));
                    ASSERT_TRUE(ref::same(img.px, expected.px))
                        << ref::name(l) << " flags=" << int(bev.flags.bits);
                }
            }
}

TEST(Bevel, InnerBevelOfAnOpaqueSquare) {
    auto square = [] {
        Image img = ref::blank(30, 30);
        ref::fill_rect(img, 5, 5, 25, 25, Rgba{100, 100, 100, 255});
        return img;
    };
    // 45 degrees at distance 4 rounds to an offset of (3, 3), and blur width 1 leaves the alpha
    // sharp, so each band is exactly three pixels wide.
    const auto inner = ref::bevel_rec({0, 0, 0, 255}, {255, 255, 255, 255}, 1, 1, M_PI / 4, 4, 256, 0x80 | 1);
    Image img = square();
    bevel(SimdLevel::None, img.target(), inner);
    auto rgb = [&](uint32_t x, uint32_t y) { return img.at(x, y)[0]; };
    EXPECT_EQ(rgb(10, 5), 255);  // top band
    EXPECT_EQ(rgb(5, 10), 255);  // left band
    EXPECT_EQ(rgb(7, 7), 255);
    EXPECT_EQ(rgb(10, 24), 0);    // bottom band
    EXPECT_EQ(rgb(24, 10), 0);    // right band
    EXPECT_EQ(rgb(15, 15), 100);  // interior
    // At (23, 6) both samples, (26, 9) and (20, 3), miss the square. Their difference is 0 and the
    // grey stays.
    EXPECT_EQ(rgb(23, 6), 100);   // corner where the top and right bands meet
    EXPECT_EQ(rgb(6, 23), 100);
    for (size_t i = 3; i < img.px.size(); i += 4) ASSERT_EQ(img.px[i], square().px[i]);
    // Outer: the bands lie outside; with knockout only the bands remain.
    auto outer = inner;
    outer.flags.bits = 1;
    Image o = square();
    bevel(SimdLevel::None, o.target(), outer);
    EXPECT_EQ(o.at(15, 15)[0], 100);
    // From (3, 10) the sample ahead is (6, 13), inside the square, and the one behind is (0, 7),
    // outside, so the highlight shows.
    EXPECT_GT(o.at(3, 10)[3], 0);
    outer.flags.bits = 0x40 | 1;
    Image k = square();
    bevel(SimdLevel::None, k.target(), outer);
    EXPECT_EQ(k.at(15, 15)[3], 0);
    EXPECT_GT(k.at(3, 10)[3], 0);
    // Both colours transparent: unchanged without knockout, transparent with it.
    auto clear = inner;
    // With both alphas at 0 the effect colour is 0 everywhere, so each formula in combine reduces
    // to the source, or to nothing under knockout.
    clear.highlight_color.a = clear.shadow_color.a = 0;
    for (uint8_t type : {0x80, 0x00, 0x10}) {
        clear.flags.bits = static_cast<uint8_t>(type | 1);
        Image u = square();
        bevel(SimdLevel::None, u.target(), clear);
        EXPECT_TRUE(ref::same(u.px, square().px)) << int(type);
        clear.flags.bits = static_cast<uint8_t>(type | 0x40 | 1);
        Image t = square();
        bevel(SimdLevel::None, t.target(), clear);
        EXPECT_EQ(t.at(15, 15)[3], 0) << int(type);
    }
}

TEST(Gradient, MatchesReference) {
    // The first stop is fully transparent and the middle one half so, which makes the ramp's alpha
    // change along with its colour.
    const std::vector<swf::GradientRecord> stops{
        {0, {255, 0, 0, 0}}, {90, {0, 255, 0, 128}}, {255, {0, 0, 255, 255}}};
    int n = 0;
    for (bool is_bevel : {false, true})
        for (uint8_t flags : {0x00, 0x80, 0x10, 0x40, 0xC0, 0x90})
            for (auto [b, passes] : {std::pair{1.0f, 1u}, {7.0f, 2u}}) {
                const auto g =
                    ref::gradient_rec(stops, b, b, 2.0 + n, 2.5, 200, static_cast<uint8_t>(flags | passes));
                const Image src = shape_image(static_cast<uint32_t>(++n));
                Image expected = src;
                ref_bevel_family(expected, g.blur_x.get(), g.blur_y.get(), g.angle.get(), g.distance.get(),
                                 g.strength.get(), g.flags.bits, nullptr, &g, is_bevel);
                const Filter f = is_bevel ? ref::make<FilterKind::GradientBevelFilter>(g)
                                          : ref::make<FilterKind::GradientGlowFilter>(g);
                for (SimdLevel l : ref::levels()) {
                    Image img = src;
                    apply_at(l, img.target(), std::span<const Filter>(&f, 1));
                    ASSERT_TRUE(ref::same(img.px, expected.px))
                        << ref::name(l) << " bevel=" << is_bevel << " flags=" << int(flags);
                }
            }
}

TEST(Gradient, EdgeCases) {
    Image src = ref::blank(20, 20);
    ref::fill_rect(src, 5, 5, 15, 15, Rgba{50, 50, 50, 255});
    // No colours: unchanged.
    Image a = src;
    gradient_effect(SimdLevel::None, a.target(), ref::gradient_rec({}, 0, 0, 0, 0, 256, 0), false);
    EXPECT_TRUE(ref::same(a.px, src.px));
    // Gradient bevel over a flat area: ramp entry 128.
    const std::vector<swf::GradientRecord> ramp{{0, {0, 0, 0, 255}}, {255, {255, 255, 255, 255}}};
    Image b = src;
    // Full with knockout writes the bare ramp colour. Distance 0 makes both samples the same
    // point, so the level is 0.5 at every pixel.
    gradient_effect(SimdLevel::None, b.target(), ref::gradient_rec(ramp, 1, 1, 0, 0, 256, 0x10 | 0x40 | 1),
                    true);
    EXPECT_EQ(b.at(10, 10)[0], ramp_of(ramp)[128].color.r);
    EXPECT_EQ(b.at(10, 10)[0], 128);
    // Gradient glow whose ratio-0 colour is opaque: the region away from the shape takes it.
    const std::vector<swf::GradientRecord> opaque0{{0, {0, 255, 0, 255}}, {255, {255, 0, 0, 255}}};
    Image c = ref::blank(20, 20);
    ref::fill_rect(c, 2, 5, 5, 15, Rgba{50, 50, 50, 255});
    ref::fill_rect(c, 15, 5, 18, 15, Rgba{50, 50, 50, 255});
    // Blur width 3 with one pass adds a margin of 1, so the region spans x from 1 to 19. Inside
    // it, alpha 0 selects entry 0, opaque green here, even in the gap between the two bars.
    gradient_effect(SimdLevel::None, c.target(), ref::gradient_rec(opaque0, 3, 3, 0, 0, 256, 1), false);
    EXPECT_EQ(c.at(10, 10)[1], 255);  // inside the region, away from the shape
    EXPECT_EQ(c.at(10, 10)[3], 255);
    EXPECT_EQ(c.at(0, 10)[3], 0);  // outside the region (margin 1)
    // Ramp: between stops, truncated.
    const auto r = ramp_of(std::vector<swf::GradientRecord>{{100, {0, 0, 0, 0}}, {200, {200, 100, 50, 255}}});
    EXPECT_EQ(r[50].color, (Rgba{0, 0, 0, 0}));
    // Halfway between the stops alpha is 127.5 and must come out as 127; rounding would give 128.
    EXPECT_EQ(r[150].color, (Rgba{100, 50, 25, 127}));
    EXPECT_EQ(r[250].color, (Rgba{200, 100, 50, 255}));
    EXPECT_EQ(r[0].position, 0.5f / 256.0f);
}

}  // namespace
}  // namespace vindle::render_software::filters
