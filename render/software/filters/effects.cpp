// Glow and drop shadow, bevel, gradient glow and gradient bevel: a blurred copy
// of the alpha shape, shifted, coloured and combined with the source pixels.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/numeric.hpp"
#include "render/software/filters/scalar.hpp"
#include "render/software/filters/steps.hpp"

namespace vindle::render_software::filters {

namespace sc = scalar;

namespace {

// Each effect finds the box of visible content, grows it by the blur margin and offset, copies the
// alpha of that region into a float plane, blurs the plane and then writes the coloured result
// back over the same pixels. The plane has to be complete before the first pixel is written,
// because the target is both source and destination. The glow path looks up shifted rows and runs
// them in chunks on several threads. The bevel and gradient paths share one preparation step and
// one combining step, and walk their pixels on the calling thread.
uint32_t ceil_abs(float v) { return saturating_cast<uint32_t>(static_cast<double>(std::ceil(std::fabs(v)))); }

// Sums in 64 bits and stops at the top of the range, so 4294967290 + 10 gives 4294967295. A
// wrapped sum would turn a huge margin into a tiny one and cut the effect off.
uint32_t add_sat(uint32_t a, uint32_t b) {
    uint64_t s = static_cast<uint64_t>(a) + b;
    return s > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(s);
}

// Where one output column or row reads the plane: the index of the first source line, and the
// weight of the line after it.
struct ShiftEntry {
    int32_t floor;
    float fraction;
};

std::vector<ShiftEntry> shift_table(size_t n, float d) {
    std::vector<ShiftEntry> t(n);
    for (size_t i = 0; i < n; ++i) {
        // Output index i reads source position i - d, so a positive offset moves the shape right
        // or down. With d = 2.25 and i = 5, p is 2.75, giving floor 2 and fraction 0.75. The
        // half-pixel steps cancel on paper but affect float rounding, so the order of operations
        // is part of the result.
        const float p = ((static_cast<float>(i) + 0.5f) - d) - 0.5f;
        const float fl = std::floor(p);
        t[i] = ShiftEntry{saturating_cast<int32_t>(static_cast<double>(fl)), p - fl};
    }
    return t;
}

// The case is a template argument, so it is chosen once per row rather than once per pixel.
template <sc::GlowCase K>
void glow_rest(const blur_simd::GlowParams& p, uint8_t* px, const float* v, size_t from, size_t n) {
    for (size_t i = from; i < n; ++i) sc::glow_px<K>(p, px + 4 * i, v[i]);
}

// The SIMD code handles the leading pixels and returns how many it did; the scalar loop finishes
// from there to the end of the row. px must hold four bytes for each value in v.
void glow_pixels(SimdLevel level, const blur_simd::GlowParams& p, std::span<uint8_t> px,
                 std::span<const float> v) {
    const size_t done = blur_simd::compose(level, p, px, v);
    const size_t n = v.size();
    switch (sc::glow_case(p)) {
        case sc::GlowCase::OuterKnockout:
            glow_rest<sc::GlowCase::OuterKnockout>(p, px.data(), v.data(), done, n);
            break;
        case sc::GlowCase::OuterComposite:
            glow_rest<sc::GlowCase::OuterComposite>(p, px.data(), v.data(), done, n);
            break;
        case sc::GlowCase::Outer: glow_rest<sc::GlowCase::Outer>(p, px.data(), v.data(), done, n); break;
        case sc::GlowCase::InnerMasked:
            glow_rest<sc::GlowCase::InnerMasked>(p, px.data(), v.data(), done, n);
            break;
        case sc::GlowCase::InnerComposite:
            glow_rest<sc::GlowCase::InnerComposite>(p, px.data(), v.data(), done, n);
            break;
    }
}

}  // namespace

// Draws the blurred shape in one colour, moved by (dx, dy) pixels. A zero offset gives a plain
// glow, any other a shadow.
void glow(SimdLevel level, Target target, const swf::GlowFilter& record, float dx, float dy) {
    using Flags = swf::GlowFilterFlags;
    const float bx = blur_width(record.blur_x.get()), by = blur_width(record.blur_y.get());
    const uint8_t passes = record.flags.bits & Flags::PASSES;
    const bool inner = record.flags.intersects(Flags::INNER_GLOW);
    blur_simd::GlowParams params{};
    params.cr = static_cast<float>(record.color.r) / 255.0f;
    params.cg = static_cast<float>(record.color.g) / 255.0f;
    params.cb = static_cast<float>(record.color.b) / 255.0f;
    params.ca = static_cast<float>(record.color.a) / 255.0f;
    // Strength is 8.8 fixed point, so 384 becomes 1.5.
    params.strength = static_cast<float>(record.strength.get()) / 256.0f;
    params.inner = inner;
    params.knockout = record.flags.intersects(Flags::KNOCKOUT);
    params.composite = record.flags.intersects(Flags::COMPOSITE_SOURCE);

    const auto box = content_box(target);
    if (!box) return;
    // Inner glows grow the region too: the blur spreads alpha past the shape's
    // box and later passes and the offset bring it back inside.
    const uint32_t mx = add_sat(margin(passes, bx), ceil_abs(dx));
    // The offset is rounded up by size, so dy = -2.25 adds 3 rows and a partly covered edge row
    // stays inside the region.
    const uint32_t my = add_sat(margin(passes, by), ceil_abs(dy));
    const Rect region = grow_region(*box, mx, my, target.width, target.height);
    const size_t w = region.width(), h = region.height(), B = target.width;
    if (w == 0 || h == 0) return;

    std::vector<float> plane(w * h);
    // Stays alive until the function returns, so the granted workers cover all the chunked passes
    // below.
    Workers workers(static_cast<uint64_t>(w) * h);
    const uint64_t T = workers.count();
    // Bytes of region row j inside the target. The stride is the target's width, not the region's:
    // with x0 = 3, y0 = 2 and a target 10 wide, row 0 starts at byte 92.
    auto pixel_row = [&](size_t j) {
        return target.pixels.subspan(((region.y0 + j) * B + region.x0) * 4, w * 4);
    };

    // Chunks write separate plane rows and need no lock. This pass must finish before the last one
    // starts overwriting pixels.
    for_row_chunks(h, T, [&](size_t, size_t first, size_t count) {
        for (size_t j = first; j < first + count; ++j)
            blur_simd::alpha_in(level, pixel_row(j), std::span<float>(plane).subspan(j * w, w));
    });
    blur_planes_at(level, plane, w, h, passes, bx, by);
    // The plane has no gaps between rows, so a chunk is handled as one run of count * w floats.
    for_row_chunks(h, T, [&](size_t, size_t first, size_t count) {
        blur_simd::over_255(level, std::span<float>(plane).subspan(first * w, count * w));
    });

    const std::vector<ShiftEntry> cols = shift_table(w, dx);
    const std::vector<ShiftEntry> rows = shift_table(h, dy);
    const bool no_shift = dx == 0.0f && dy == 0.0f;
    // These two facts about the column table choose the cheaper paths below: no column needs
    // blending, and the source columns rise by exactly one.
    bool whole_cols = true, contiguous = true;
    std::vector<float> wx(w);
    for (size_t i = 0; i < w; ++i) {
        wx[i] = cols[i].fraction;
        if (cols[i].fraction != 0.0f) whole_cols = false;
        // Float rounding can break the run: with dx = 2e-8 column 0 gets floor -1 and column 1
        // gets floor 1. The sum is done in 64 bits because a saturated floor plus one would
        // overflow int32_t.
        if (i > 0 && static_cast<int64_t>(cols[i].floor) != static_cast<int64_t>(cols[i - 1].floor) + 1)
            contiguous = false;
    }

    const int64_t wi = static_cast<int64_t>(w), hi = static_cast<int64_t>(h);
    // Fills out with plane row g as seen through the column table, moved t columns further right
    // in the source. Whatever falls outside the plane stays 0. It only reads shared data, so
    // threads may call it together with their own buffers.
    auto lookup = [&](int64_t g, int64_t t, std::vector<float>& out) {
        std::fill(out.begin(), out.end(), 0.0f);
        if (g < 0 || g >= hi) return;
        const float* row = plane.data() + static_cast<size_t>(g) * w;
        if (contiguous) {
            // The overlap of the shifted row with the plane is one block. For w = 10 and start =
            // -3, lo is 3 and hi_i is 10, so source columns 0 to 6 land in out[3] to out[9].
            const int64_t start = static_cast<int64_t>(cols[0].floor) + t;
            const int64_t lo = std::max<int64_t>(0, -start);
            const int64_t hi_i = std::min<int64_t>(wi, wi - start);
            // A shift of a full width or more leaves no overlap; without this test the negative
            // length would become a huge size.
            if (lo < hi_i)
                std::memcpy(out.data() + lo, row + (start + lo),
                            static_cast<size_t>(hi_i - lo) * sizeof(float));
            return;
        }
        for (size_t i = 0; i < w; ++i) {
            const int64_t col = static_cast<int64_t>(cols[i].floor) + t;
            if (col >= 0 && col < wi) out[i] = row[col];
        }
    };

    for_row_chunks(h, T, [&](size_t, size_t first, size_t count) {
        // Scratch rows belong to the chunk, so threads never share them. The first digit is the
        // row step and the second the column step.
        std::vector<float> r00(w), r01(w), r10(w), r11(w), s(w);
        for (size_t j = first; j < first + count; ++j) {
            std::span<const float> shifted;
            if (no_shift) {
                shifted = std::span<const float>(plane).subspan(j * w, w);
            } else {
                const int64_t G = rows[j].floor;
                const float fy = rows[j].fraction;
                lookup(G, 0, r00);
                // With whole offsets in both directions the other three neighbours would have
                // weight 0, so r00 is already the answer.
                if (fy != 0.0f || !whole_cols) {
                    lookup(G, 1, r01);
                    lookup(G + 1, 0, r10);
                    lookup(G + 1, 1, r11);
                    blur_simd::lerp_row(level, r00, r01, r10, r11, wx, fy, s);
                    shifted = s;
                } else {
                    shifted = r00;
                }
            }
            glow_pixels(level, params, pixel_row(j), shifted);
        }
    });
}

// Evaluates the gradient at each of the 256 ratios. Colours are mixed before alpha is multiplied
// in; gradient_effect does that per pixel.
std::vector<RampEntry> ramp_of(std::span<const swf::GradientRecord> colors) {
    std::vector<RampEntry> ramp(256);
    for (size_t j = 0; j < 256; ++j) {
        ramp[j].position = (static_cast<float>(j) + 0.5f) / 256.0f;
        // Without colours an entry gets only its position.
        if (colors.empty()) continue;
        size_t i = 0;
        // The scan does not stop early, so among records with equal ratios the last one wins. If
        // none is at or below j, record 0 is kept.
        for (size_t k = 0; k < colors.size(); ++k)
            if (colors[k].ratio <= j) i = k;
        const size_t next = std::min(i + 1, colors.size() - 1);
        const float ri = colors[i].ratio, rn = colors[next].ratio;
        const float jf = static_cast<float>(j);
        float t = 0.0f;
        // Ratios below the first record take its plain colour instead of extrapolating, and equal
        // ratios would divide by zero. Between ratios 0 and 200, j = 50 gives t = 0.25; past the
        // last record next equals i and t stays 0.
        if (jf >= static_cast<float>(colors[0].ratio) && rn != ri) t = std::min((jf - ri) / (rn - ri), 1.0f);
        auto mix = [&](uint8_t a, uint8_t b) {
            float v = static_cast<float>(a) + (static_cast<float>(b) - static_cast<float>(a)) * t;
            return sc::byte255(v);
        };
        const swf::Color& ci = colors[i].color;
        const swf::Color& cn = colors[next].color;
        ramp[j].color = swf::Color{mix(ci.r, cn.r), mix(ci.g, cn.g), mix(ci.b, cn.b), mix(ci.a, cn.a)};
    }
    return ramp;
}

namespace {

// Where the effect may show: inside the source alpha, outside it, or everywhere.
enum class EffectType { Inner, Outer, Full };

// The plane covers exactly the region, row by row, so plane coordinates start at the region's top
// left corner.
struct Prepared {
    Rect region;
    std::vector<float> plane;
    float dx, dy, k;
    EffectType type;
    bool knockout;
};

// Parameters, region and the blurred alpha plane (0..1) of a bevel or gradient
// effect; none when there is nothing to do.
std::optional<Prepared> prepare(SimdLevel level, Target target, swf::Fixed16 blur_x_fixed,
                                swf::Fixed16 blur_y_fixed, swf::Fixed16 angle_fixed,
                                swf::Fixed16 distance_fixed, swf::Fixed8 strength_fixed, uint8_t flags) {
    using Flags = swf::BevelFilterFlags;
    const int32_t blur_x = blur_x_fixed.get(), blur_y = blur_y_fixed.get();
    const int32_t angle = angle_fixed.get(), distance = distance_fixed.get();
    const int16_t strength = strength_fixed.get();
    const float bx = blur_width(blur_x), by = blur_width(blur_y);
    const uint8_t passes = flags & Flags::PASSES;
    const Offset o = offset_of(angle, distance);
    Prepared p;
    p.dx = o.dx;
    p.dy = o.dy;
    // Strength is signed: a negative k swaps highlight and shadow in a bevel.
    p.k = static_cast<float>(strength) / 256.0f;
    // ON_TOP wins when INNER_SHADOW is set as well.
    p.type = (flags & Flags::ON_TOP)         ? EffectType::Full
             : (flags & Flags::INNER_SHADOW) ? EffectType::Inner
                                             : EffectType::Outer;
    p.knockout = (flags & Flags::KNOCKOUT) != 0;
    const auto box = content_box(target);
    if (!box) return std::nullopt;
    // As for glows, the inner type blurs past the shape's box as well.
    const uint32_t mx = add_sat(margin(passes, bx), ceil_abs(p.dx));
    const uint32_t my = add_sat(margin(passes, by), ceil_abs(p.dy));
    p.region = grow_region(*box, mx, my, target.width, target.height);
    const size_t w = p.region.width(), h = p.region.height();
    if (w == 0 || h == 0) return std::nullopt;
    p.plane.resize(w * h);
    for (size_t j = 0; j < h; ++j) {
        const uint8_t* row = target.pixels.data() + ((p.region.y0 + j) * target.width + p.region.x0) * 4;
        for (size_t i = 0; i < w; ++i) p.plane[j * w + i] = row[i * 4 + 3];
    }
    blur_planes_at(level, p.plane, w, h, passes, bx, by);
    for (float& v : p.plane) v = v / 255.0f;
    return p;
}

// Combines the effect colour E (premultiplied, 0..1) with the source pixel.
void combine(EffectType type, bool knockout, const float (&e)[4], uint8_t* px) {
    float s[4];
    // All four channels are read first, because the result goes back into the same bytes and every
    // formula needs a source or effect alpha.
    for (int c = 0; c < 4; ++c) s[c] = static_cast<float>(px[c]) / 255.0f;
    float out[4];
    switch (type) {
        case EffectType::Full:
            // Puts the effect over the source: effect alpha 0.25 on an opaque pixel gives 0.25 +
            // 0.75 = 1.
            for (int c = 0; c < 4; ++c) out[c] = knockout ? e[c] : e[c] + s[c] * (1.0f - e[3]);
            break;
        case EffectType::Inner:
            if (knockout) {
                for (int c = 0; c < 4; ++c) out[c] = e[c] * s[3];
            } else {
                for (int c = 0; c < 3; ++c) out[c] = e[c] * s[3] + s[c] * (1.0f - e[3]);
                // The terms add up to s[3], so the source's alpha is kept and only its colour
                // changes.
                out[3] = e[3] * s[3] + s[3] * (1.0f - e[3]);
            }
            break;
        case EffectType::Outer:
            // Puts the effect behind the source: source alpha 0.5 and effect alpha 0.4 give 0.5 +
            // 0.4 * 0.5 = 0.7.
            for (int c = 0; c < 4; ++c)
                out[c] = knockout ? e[c] * (1.0f - s[3]) : s[c] + e[c] * (1.0f - s[3]);
            break;
    }
    for (int c = 0; c < 4; ++c) px[c] = sc::byte01(out[c]);
}

}  // namespace

void bevel(SimdLevel level, Target target, const swf::BevelFilter& record) {
    auto prepared = prepare(level, target, record.blur_x, record.blur_y, record.angle, record.distance,
                            record.strength, record.flags.bits);
    if (!prepared) return;
    const Prepared& p = *prepared;
    const size_t w = p.region.width(), h = p.region.height();
    const float hl[4] = {record.highlight_color.r / 255.0f, record.highlight_color.g / 255.0f,
                         record.highlight_color.b / 255.0f, record.highlight_color.a / 255.0f};
    const float sh[4] = {record.shadow_color.r / 255.0f, record.shadow_color.g / 255.0f,
                         record.shadow_color.b / 255.0f, record.shadow_color.a / 255.0f};
    for (size_t j = 0; j < h; ++j) {
        uint8_t* row = target.pixels.data() + ((p.region.y0 + j) * target.width + p.region.x0) * 4;
        const float cy = static_cast<float>(j) + 0.5f;
        for (size_t i = 0; i < w; ++i) {
            const float cx = static_cast<float>(i) + 0.5f;
            // Samples the blurred alpha on both sides of the pixel. With dx = 2, the left edge of
            // a shape has ap above am and is highlighted, and the right edge is shaded.
            const float ap = sample(p.plane, w, h, cx + p.dx, cy + p.dy);
            const float am = sample(p.plane, w, h, cx - p.dx, cy - p.dy);
            // The two differences are opposite, so at most one of hv and sv is above 0. In flat
            // areas both are 0 and the effect colour vanishes.
            const float hv = sc::clamp01((ap - am) * p.k);
            const float sv = sc::clamp01((am - ap) * p.k);
            float e[4];
            for (int c = 0; c < 3; ++c) e[c] = hv * (hl[c] * hl[3]) + sv * (sh[c] * sh[3]);
            e[3] = hv * hl[3] + sv * sh[3];
            combine(p.type, p.knockout, e, row + i * 4);
        }
    }
}

void gradient_effect(SimdLevel level, Target target, const swf::GradientFilter& record, bool is_bevel) {
    if (record.colors.empty()) return;
    const std::vector<RampEntry> ramp = ramp_of(record.colors);
    auto prepared = prepare(level, target, record.blur_x, record.blur_y, record.angle, record.distance,
                            record.strength, record.flags.bits);
    if (!prepared) return;
    const Prepared& p = *prepared;
    // Read from the flags rather than from p.type, since ON_TOP makes the type Full even when this
    // bit is set.
    const bool inner_flag = record.flags.intersects(swf::GradientFilterFlags::INNER_SHADOW);
    const size_t w = p.region.width(), h = p.region.height();
    for (size_t j = 0; j < h; ++j) {
        uint8_t* row = target.pixels.data() + ((p.region.y0 + j) * target.width + p.region.x0) * 4;
        const float cy = static_cast<float>(j) + 0.5f;
        for (size_t i = 0; i < w; ++i) {
            const float cx = static_cast<float>(i) + 0.5f;
            float L;
            if (is_bevel) {
                const float ap = sample(p.plane, w, h, cx + p.dx, cy + p.dy);
                const float am = sample(p.plane, w, h, cx - p.dx, cy - p.dy);
                // Centres the difference on the middle of the ramp: equal samples give 0.5, which
                // ends up at entry 128, so flat areas take that entry's colour.
                L = ((ap - am) * p.k) * 0.5f + 0.5f;
            } else {
                const float a = sample(p.plane, w, h, cx - p.dx, cy - p.dy);
                // The inner form measures how much alpha is lacking, so the ramp rises towards the
                // shape's edge.
                L = inner_flag ? (1.0f - a) * p.k : a * p.k;
            }
            float nf = sc::clamp01(L) * 255.0f;
            // Rounds to the nearest integer. The constant is just under one half because adding
            // 0.5 to 0.49999997 would round up to 1.0 in float and pick the wrong entry.
            nf = std::trunc(nf + std::copysign(0.49999997f, nf));
            const size_t n = std::min<size_t>(static_cast<size_t>(nf), 255);
            const swf::Color& c = ramp[n].color;
            const float a = c.a / 255.0f;
            // Ramp colours are multiplied by their alpha here, as combine expects.
            const float e[4] = {(c.r / 255.0f) * a, (c.g / 255.0f) * a, (c.b / 255.0f) * a, a};
            combine(p.type, p.knockout, e, row + i * 4);
        }
    }
}

}  // namespace vindle::render_software::filters
