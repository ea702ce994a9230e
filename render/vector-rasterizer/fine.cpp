/*
 * Paints one strip of four pixel rows at a time into a stack of 8-bit layer buffers and copies the
 * result to the output region. Pixels are stored column by column, 16 bytes for a column and 4 for
 * a pixel, and t values follow the same order. begin must come first to set the kernels and the
 * bottom buffer; fills then draw into the top buffer, layer_fill merges it into the one below, and
 * store writes out the buffer on top. Solid colours go straight to the kernels, while gradients
 * and images are rendered by indexed_fill into a side buffer or, when nothing needs blending,
 * directly into the layer. Column taps for images are cached per thread across strips.
 */
#include "render/vector-rasterizer/fine.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/fatal.hpp"
#include "base/log.hpp"

namespace vindle::tarnstrip_cpu {

void Fine::begin(const U8Ops* k, uint16_t w) {
    ops = k;
    width = w;
    x = 0;
    y = 0;
    origin_x = origin_y = 0;
    // Buffers of deeper layers are kept for reuse and only the bottom one is cleared; setting
    // depth to 1 puts the others out of use.
    if (buffers.empty()) buffers.emplace_back();
    buffers[0].assign(static_cast<size_t>(w) * 16, 0);
    depth = 1;
}

// Clears columns [cs, ce) of the bottom buffer, whatever the current depth. ce must not be below
// cs, as the unsigned difference would wrap.
void Fine::clear_columns(uint32_t cs, uint32_t ce) {
    std::memset(buffers[0].data() + 16 * size_t(cs), 0, 16 * size_t(ce - cs));
}

// Reads existing output back into the bottom buffer, turning rows into columns: the pixel at
// column 2, row 3 lands at byte 16 · 2 + 4 · 3 = 44. Rows beyond the region's height are left
// alone.
void Fine::load_columns(uint32_t cs, uint32_t ce, const Region& region) {
    uint8_t* base = buffers[0].data();
    for (uint16_t rr = 0; rr < region.height; ++rr)
        for (uint32_t x = cs; x < ce; ++x) std::memcpy(base + 16 * x + 4 * rr, region.rows[rr] + 4 * x, 4);
}

void Fine::store(const Region& region) {
    if (depth == 0) vindle::fatal("layer stack is empty at the store");
    // The level's kernel handles full strips of four rows; a region of another height takes the
    // general routine, which is told the row count.
    if (region.height == 4)
        ops->pack_rows4(region.rows, region.width, buffers[depth - 1].data());
    else
        pack_u8(region.rows, region.height, region.width, buffers[depth - 1].data());
}

void Fine::push_buf(std::optional<Span> span) {
    if (depth == 0) vindle::fatal("layer stack is empty at PushBuf");
    // Growing the stack may move its elements, so the reference to the new layer is taken after
    // this step.
    if (buffers.size() == depth) buffers.emplace_back();
    std::vector<uint8_t>& b = buffers[depth];
    // The resize zeroes only bytes it adds. A reused buffer keeps its earlier pixels outside the
    // given span, and keeps all of them when there is no span.
    b.resize(buffers[0].size(), 0);
    if (span) {
        uint32_t x0 = std::max<uint32_t>(x, span->x);
        uint32_t end = std::min<uint32_t>(uint32_t(x) + width, uint32_t(span->x) + span->width);
        // The test also protects the subtraction: for a span wholly outside the strip, end can lie
        // below x0 and the unsigned length would wrap.
        if (end > x0)
            std::memset(b.data() + 16 * static_cast<size_t>(x0), 0, 16 * static_cast<size_t>(end - x0));
    }
    ++depth;
}

// Lowers the depth and frees nothing, so the next push_buf finds the memory ready. The bottom
// buffer cannot be popped. Merging is a separate step: layer_fill has to run before this call.
void Fine::pop_buf() {
    if (depth <= 1) vindle::fatal("layer stack is empty at PopBuf");
    --depth;
}

void Fine::paint_fill(uint16_t px, uint16_t pw, const PaintFillAttrs& attrs, const PaintContext& ctx,
                      const uint8_t* cov, size_t cov_len) {
    // The origin is stored first because indexed_fill takes its sampling position from these
    // fields.
    origin_x = attrs.origin_x;
    origin_y = attrs.origin_y;
    if (!attrs.paint.is_solid()) {
        indexed_fill(px, pw, attrs.paint.index, attrs, ctx, cov, cov_len);
        return;
    }
    if (pw == 0) return;
    uint8_t* dst = top() + 16 * static_cast<size_t>(px);
    size_t len = 16 * static_cast<size_t>(pw);
    const uint32_t c = attrs.paint.packed;
    if (attrs.blend_mode.is_default() && !attrs.mask) {
        // With full alpha and no coverage, compositing would yield the colour itself, so a plain
        // copy gives the same pixels. Otherwise the destination has to be read.
        if (!cov && attrs.paint.alpha_byte() == 255)
            ops->copy_solid(dst, len, c);
        else
            ops->composite_solid(dst, len, c, cov, cov_len);
        return;
    }
    uint8_t chunk[32];
    // The blend path takes its source as pixels, so the colour is repeated eight times, which
    // fills two columns.
    for (int i = 0; i < 8; ++i) std::memcpy(chunk + 4 * i, &c, 4);
    blend_u8(dst, len, px, y, chunk, 32, true, attrs.blend_mode, cov, cov_len, attrs.mask.get());
}

// Merges the top buffer into the one below it. Opacity and mask are written into the source pixels
// themselves, so a second call over the same columns would apply them twice. The layer stays on
// the stack until pop_buf.
void Fine::layer_fill(uint16_t px, uint16_t pw, const LayerFillAttrs& attrs, const uint8_t* cov,
                      size_t cov_len) {
    if (depth < 2) vindle::fatal("LayerFill without a layer buffer");
    if (pw == 0) return;
    uint8_t* src = buffers[depth - 1].data() + 16 * static_cast<size_t>(px);
    uint8_t* dst = buffers[depth - 2].data() + 16 * static_cast<size_t>(px);
    size_t len = 16 * static_cast<size_t>(pw);
    if (attrs.opacity != 1.0f) {
        double v = static_cast<double>(attrs.opacity) * 255.0 + 0.5;
        // Rounds opacity to a byte: 0.5 gives 127.5 + 0.5 = 128. NaN and negative values become 0,
        // and the upper limit is tested before the cast because converting an out-of-range double
        // is undefined.
        uint64_t f = !(v > 0) ? 0 : v >= 4294967295.0 ? 0xFFFF'FFFFull : static_cast<uint64_t>(v);
        ops->apply_opacity(src, len, static_cast<uint8_t>(f & 0xFF));
    }
    if (attrs.mask) {
        const Mask& m = *attrs.mask;
        // Each mask byte is repeated over the four channels of its pixel to match the layout of
        // the layer. Positions outside the mask count as 0.
        mask_scratch.resize(len);
        for (uint32_t c = 0; c < pw; ++c) {
            uint32_t mx = uint32_t(px) + c;
            for (uint32_t r = 0; r < 4; ++r) {
                uint32_t my = uint32_t(y) + r;
                uint8_t v = (mx < m.width && my < m.height) ? m.data[my * m.width + mx] : 0;
                std::memset(mask_scratch.data() + 16 * c + 4 * r, v, 4);
            }
        }
        ops->apply_mask(src, len, mask_scratch.data());
    }
    // The mask is already part of the source here, so the blend call is given none.
    if (attrs.blend_mode.is_default())
        ops->composite_buffer(dst, len, src, len, cov, cov_len);
    else
        blend_u8(dst, len, px, y, src, len, false, attrs.blend_mode, cov, cov_len, nullptr);
}

// ---- Gradients -----------------------------------------------------------------

namespace {

// Marks pixels for which a gradient has no value. It travels through the t buffer and is resolved
// when colours are looked up.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float E12 = 1.0f / 4096.0f;

// The gradient parameter of one kind at (x, y).
template <class K>
float t_of(const K& k, float x, float y) {
    if constexpr (std::is_same_v<K, GradientLinear>) {
        return x;
    } else if constexpr (std::is_same_v<K, GradientRadialPlain>) {
        return k.scale * std::sqrt(x * x + y * y) + k.bias;
    } else if constexpr (std::is_same_v<K, GradientRadialStrip>) {
        // A negative q means the row misses the strip, so there is no circle through this point.
        float q = k.r0sq - y * y;
        return q < 0 ? NaN : x + std::sqrt(q);
    } else if constexpr (std::is_same_v<K, GradientRadialFocal>) {
        float t;
        // At a radius of about 1 the general formula degenerates, and t is (x² + y²) / x, written
        // so that x² is not formed. The negated test turns NaN from 0 / 0 as well as values at or
        // below zero into undefined.
        if (std::abs(1.0f - k.r1) <= E12) {
            t = (y / x) * y + x;
            if (!(t > 0)) t = NaN;
        } else if (k.r1 > 1.0f) {
            t = std::sqrt(x * x + y * y) - k.p0 * x;
        } else {
            // The root is NaN where |y| exceeds |x|. NaN fails the test t > 0, so these points
            // stay undefined.
            float s = std::sqrt(x * x - y * y);
            t = (k.swapped || k.f > 1.0f) ? -s - k.p0 * x : s - k.p0 * x;
            if (!(t > 0)) t = NaN;
        }
        // The order matters: the sign is flipped before the focal shift is added, and the swap of
        // the end circles reverses the finished value.
        if (k.f > 1.0f) t = -t;
        if (std::abs(k.f) > E12) t = t + k.p1;
        if (k.swapped) t = 1.0f - t;
        return t;
    } else {
        // Finds the angle as a fraction of a turn. The polynomial covers one eighth, and the three
        // reflections extend it to the full circle: (0, 1) gives 0.25 and (-1, 0) gives 0.5. At
        // the centre 0 / 0 yields NaN, which is set to 0.
        float ax = std::abs(x), ay = std::abs(y);
        float s = std::min(ax, ay) / std::max(ax, ay);
        float s2 = s * s;
        const float c0 = -0.0070547382f, c1 = 0.024761019f, c2 = -0.05185397f, c3 = 0.15912117f;
        float phi = s * (c3 + s2 * (c2 + s2 * (c1 + s2 * c0)));
        if (ax < ay) phi = 0.25f - phi;
        if (x < 0) phi = 0.5f - phi;
        if (y < 0) phi = 1.0f - phi;
        if (std::isnan(phi)) phi = 0.0f;
        return (phi * 6.2831855f - k.start_angle) * k.inv_angle_span;
    }
}

// Brings t into the range of the colour table. For t = 1.25, Pad gives 1, Repeat 0.25 and the
// reflecting default 0.75.
float extend_t(float t, Extend e) {
    switch (e) {
        case Extend::Pad:
            if (std::isnan(t)) return 0.0f;
            return std::min(std::max(t, 0.0f), 1.0f);
        case Extend::Repeat: {
            float u = t - std::floor(t);
            // For a tiny negative t, subtracting the floor can round up to exactly 1; removing the
            // whole part again turns that into 0.
            return u - std::trunc(u);
        }
        default: {
            float r = std::abs((t - 1.0f) - 2.0f * std::floor((t - 1.0f) * 0.5f) - 1.0f);
            if (std::isnan(r)) r = 0.0f;
            return std::min(std::max(r, 0.0f), 1.0f);
        }
    }
}

// Converts to an index by truncation without undefined casts: NaN and values at or below zero give
// 0, and huge ones saturate.
uint32_t sat_index(float v) {
    if (!(v > 0)) return 0;
    if (v >= 4294967295.0f) return 0xFFFF'FFFFu;
    return static_cast<uint32_t>(v);
}

// Rounds a channel in 0 to 1 to a byte, 1.0 giving 255. Only the low byte is kept, so a value
// above 1 wraps instead of saturating; clamp beforehand, as cubic does.
uint8_t chan_byte(float c) {
    float v = c * 255.0f + 0.5f;
    int64_t i = !(v > 0) ? 0 : v >= 2147483647.0f ? 2147483647 : static_cast<int64_t>(v);
    return static_cast<uint8_t>(i & 0xFF);
}

}  // namespace

// Fills t for n pixels, four per column, starting from the pixel centre (sx, sy). Work goes in
// blocks of two columns, so only whole groups of eight values are written. The transform is
// applied once per block in double precision; the second column and the lower rows are reached by
// adding the advances as floats.
void calculate_t_vals(const EncodedGradient& g, float* t, size_t n, double sx, double sy) {
    const Affine& T = g.transform;
    const float cx = static_cast<float>(g.x_advance[0]), cy = static_cast<float>(g.x_advance[1]);
    const float rx = static_cast<float>(g.y_advance[0]), ry = static_cast<float>(g.y_advance[1]);
    const size_t pairs = n / 8;
    // The kind is chosen once for the whole run, not at every pixel.
    std::visit(
        [&](const auto& k) {
            for (size_t j = 0; j < pairs; ++j) {
                Point P = T.apply({sx + 2.0 * static_cast<double>(j), sy});
                float px = static_cast<float>(P.x), py = static_cast<float>(P.y);
                float* o = t + 8 * j;
                for (int r = 0; r < 4; ++r) {
                    float fr = static_cast<float>(r);
                    o[r] = t_of(k, px + fr * rx, py + fr * ry);
                    o[4 + r] = t_of(k, (px + cx) + fr * rx, (py + cy) + fr * ry);
                }
            }
        },
        g.kind);
}

void paint_gradient_with_undefined(const EncodedGradient& g, const float* t, uint8_t* dst, size_t len) {
    const auto& lut = g.f32_table();
    const uint32_t nmax = static_cast<uint32_t>(lut.size() - 1);
    const float scale = static_cast<float>(nmax);
    // Counts pixels in whole blocks of 32 bytes, the same two-column blocks that calculate_t_vals
    // fills.
    size_t px = len / 32 * 8;
    for (size_t i = 0; i < px; ++i) {
        float tv = t[i];
        // The index is truncated, so with 256 entries t = 0.5 reads entry 127 and t = 1 reads 255.
        // NaN gets the last entry for now.
        uint32_t idx = std::isnan(tv) ? nmax : std::min(sat_index(extend_t(tv, g.extend) * scale), nmax);
        const auto& c = lut[idx];
        uint8_t* p = dst + 4 * i;
        for (int k = 0; k < 4; ++k) p[k] = chan_byte(c[k]);
    }
    // Undefined pixels become transparent in a second pass, which keeps this test out of the
    // lookup loop.
    if (g.has_undefined)
        for (size_t i = 0; i < px; ++i)
            if (std::isnan(t[i])) std::memset(dst + 4 * i, 0, 4);
}

// ---- Images --------------------------------------------------------------------

namespace {

// Brings a source coordinate into [0, n - 1] for an axis of n pixels, with inv = 1 / n. For n = 4,
// Repeat takes 5.5 to 1.5 and -1 to 3.
[[gnu::always_inline]] inline float extend_axis(float v, Extend e, float n, float inv) {
    switch (e) {
        case Extend::Pad: v = std::min(v, n - 1.0f); return std::isnan(v) ? 0.0f : std::max(v, 0.0f);
        case Extend::Repeat: v = v - std::floor(v * inv) * n; return std::min(v, n - 1.0f);
        default: {
            float p = v - 2.0f * std::floor(v * inv * 0.5f) * n;
            float w = std::floor(p * inv);
            float q = p - (p - n) * 2.0f * w;
            // In the mirrored half a whole coordinate would land one pixel too far. Stepping to
            // the next smaller float corrects that: with n = 4, v = 5 reflects to 3, becomes
            // 2.9999998 and reads pixel 2, so the order is 0 1 2 3 3 2 1 0.
            if (w == 1.0f) q = std::bit_cast<float>(std::bit_cast<uint32_t>(q) - 1u);
            return std::min(q, n - 1.0f);
        }
    }
}

inline uint32_t coord(float v) {
    if (!(v > 0)) return 0;
    if (v >= 4294967295.0f) return 0xFFFF'FFFFu;
    return static_cast<uint32_t>(v);
}

inline float frac(float v) { return v - std::floor(v); }

// (a·(255 − f) + b·f + 255) >> 8 per channel, two channels per 32-bit lane pair.
[[gnu::always_inline]] inline uint32_t fine_lerp_px(uint32_t a, uint32_t b, uint32_t f) {
    const uint32_t inv = 255 - f;
    // Two channels share one multiplication. Each lane reaches at most 255 · 255 + 255 = 65280,
    // which fits 16 bits, so nothing carries into its neighbour. The added 255 makes f = 0 return
    // a exactly and f = 255 return b.
    uint32_t rb = (((a & 0x00FF00FFu) * inv + (b & 0x00FF00FFu) * f + 0x00FF00FFu) >> 8) & 0x00FF00FFu;
    // The other two channels already sit in the high byte of their lanes, where they belong, so
    // masking replaces the shift.
    uint32_t ag = (((a >> 8) & 0x00FF00FFu) * inv + ((b >> 8) & 0x00FF00FFu) * f + 0x00FF00FFu) & 0xFF00FF00u;
    return rb | ag;
}

struct Sampler {
    // Held by reference, so the pixmap must outlive the sampler.
    const Pixmap& pm;
    Extend ex, ey;
    float w, h, iw, ih;

    // Every extend mode keeps a coordinate in [0, n − 1]; the index is still
    // held inside the pixmap.
    uint32_t at(uint32_t xi, uint32_t yi) const {
        // The limit applies to the combined index, not to x and y separately. It needs at least
        // one pixel, which indexed_fill ensures by returning early for images without width or
        // height.
        size_t i = static_cast<size_t>(yi) * pm.width + xi;
        return pm.pixels[std::min(i, pm.pixels.size() - 1)];
    }
    uint32_t xc(float x) const { return coord(extend_axis(x, ex, w, iw)); }
    uint32_t yc(float y) const { return coord(extend_axis(y, ey, h, ih)); }

    uint32_t nearest(float x, float y) const { return at(xc(x), yc(y)); }
    uint32_t bilinear(uint32_t xa, uint32_t xb, uint32_t fx, uint32_t ya, uint32_t yb, uint32_t fy) const {
        uint32_t top = fine_lerp_px(at(xa, ya), at(xb, ya), fx);
        uint32_t bot = fine_lerp_px(at(xa, yb), at(xb, yb), fx);
        return fine_lerp_px(top, bot, fy);
    }
    // Pixel centres lie at .5, so the weight of the second tap is the fraction of v + 0.5. At v =
    // 2.5 the first tap is pixel 2 and the weight is 0; at 2.75 the weight is 64 of 255.
    static uint32_t weight(float v) { return static_cast<uint32_t>(frac(v + 0.5f) * 255.0f + 0.5f); }
    uint32_t bilinear(float x, float y) const {
        return bilinear(xc(x - 0.5f), xc(x + 0.5f), weight(x), yc(y - 0.5f), yc(y + 0.5f), weight(y));
    }
    uint32_t cubic(float x, float y) const {
        float tx = frac(x + 0.5f), ty = frac(y + 0.5f);
        // Weights of four neighbouring taps for a fraction t; they add up to one apart from
        // rounding. At t = 0 they are 1/18, 8/9, 1/18 and 0, so this filter softens slightly even
        // on exact pixel centres.
        auto weights = [](float t, float wt[4]) {
            wt[0] = ((-0.3888889f * t + 0.8333334f) * t - 0.5f) * t + 0.05555556f;
            wt[1] = ((1.1666666f * t - 1.9999999f) * t + 0.0f) * t + 0.8888889f;
            wt[2] = ((-1.1666666f * t + 1.4999998f) * t + 0.5f) * t + 0.05555556f;
            wt[3] = ((0.3888889f * t - 0.33333334f) * t + 0.0f) * t + 0.0f;
        };
        float wx[4], wy[4];
        weights(tx, wx);
        weights(ty, wy);
        uint32_t xs[4], ys[4];
        for (int i = 0; i < 4; ++i) {
            xs[i] = xc(x - 1.5f + static_cast<float>(i));
            ys[i] = yc(y - 1.5f + static_cast<float>(i));
        }
        float acc[4] = {0, 0, 0, 0};
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) {
                uint32_t v = at(xs[i], ys[j]);
                float wgt = wx[i] * wy[j];
                for (int c = 0; c < 4; ++c) acc[c] += wgt * static_cast<float>((v >> (8 * c)) & 0xFF);
            }
        float cv[4];
        for (int c = 0; c < 4; ++c) cv[c] = acc[c] * 0.003921569f;
        // Some weights are negative, so a colour can come out above its alpha. Limiting it to
        // alpha keeps the pixel validly premultiplied.
        for (int c = 0; c < 3; ++c) cv[c] = std::min(cv[c], cv[3]);
        uint32_t out = 0;
        for (int c = 0; c < 4; ++c) out |= uint32_t(chan_byte(std::clamp(cv[c], 0.0f, 1.0f))) << (8 * c);
        return out;
    }
};

// The bilinear taps of device columns for an image whose source x does not
// depend on the device row (transform c == 0): the same for every band, so
// kept per thread and computed once for each column a frame reaches. A few
// images at once, replaced in turn.
struct ColumnTaps {
    double a = 0, c = 0, e = 0;
    Extend ex = Extend::Pad;
    uint16_t width = 0;
    bool used = false;
    uint32_t first = 0;  // device column of element 0
    std::vector<uint32_t> xa, xb, fx;

    // Compares just the coefficients that determine source x, so images differing only in their
    // vertical mapping share an entry. The sign test separates 0.0 from -0.0, which == treats as
    // equal. The column range is not part of the match and is checked by the caller.
    bool same_mapping(const Affine& T, Extend x_extend, uint16_t w) const {
        return used && a == T.a && c == T.c && e == T.e && ex == x_extend && width == w &&
               std::signbit(c) == std::signbit(T.c);
    }
};

// Entries are replaced in turn once no mapping matches. The reference returned by taps holds only
// until the next call, which may grow or overwrite that entry.
struct ColumnTapCache {
    static constexpr size_t ENTRIES = 16;
    ColumnTaps entries[ENTRIES];
    size_t next = 0;

    // Taps of device columns [col, col + n) (n > 0) for transform T at row sy.
    const ColumnTaps& taps(const Affine& T, const Sampler& smp, uint16_t pm_width, uint32_t col, size_t n,
                           double sy) {
        ColumnTaps* hit = nullptr;
        for (ColumnTaps& t : entries)
            if (t.same_mapping(T, smp.ex, pm_width)) {
                hit = &t;
                break;
            }
        const uint64_t end = uint64_t{col} + n;
        if (hit && hit->first <= col && end <= uint64_t{hit->first} + hit->xa.size()) return *hit;
        uint32_t lo = col;
        uint64_t hi = end;
        if (hit) {
            // The range grows to span old and new columns including any gap: an entry for [10, 20)
            // asked for [30, 40) becomes [10, 40).
            lo = std::min(lo, hit->first);
            hi = std::max<uint64_t>(hi, uint64_t{hit->first} + hit->xa.size());
        } else {
            hit = &entries[next];
            next = (next + 1) % ENTRIES;
            hit->a = T.a;
            hit->c = T.c;
            hit->e = T.e;
            hit->ex = smp.ex;
            hit->width = pm_width;
            hit->used = true;
        }
        const size_t len = static_cast<size_t>(hi - lo);
        // first may move, which shifts the meaning of each element, so the whole range is computed
        // again rather than just the added part.
        hit->first = lo;
        hit->xa.resize(len);
        hit->xb.resize(len);
        hit->fx.resize(len);
        for (size_t k = 0; k < len; ++k) {
            // As paint_image_u8 computes a column: the pixel centre through T.
            const double x = static_cast<double>(lo + k) + 0.5;
            const float xk = static_cast<float>(T.apply({x, sy}).x);
            // The row kernel gets raw row pointers and does not pass through Sampler::at, so the
            // column is limited to the width here.
            hit->xa[k] = std::min<uint32_t>(smp.xc(xk - 0.5f), pm_width - 1u);
            hit->xb[k] = std::min<uint32_t>(smp.xc(xk + 0.5f), pm_width - 1u);
            hit->fx[k] = Sampler::weight(xk);
        }
        return *hit;
    }
};

thread_local ColumnTapCache column_taps;

}  // namespace

// Samples the image for len / 16 columns of four pixels, with (sx, sy) the centre of the first
// pixel. There are three routes: cached column taps, rows shared by the run, and a full transform
// for each column. The pixmap must not be empty, since its sizes are divided by and reduced by
// one.
void paint_image_u8(const EncodedImage& img, const Pixmap& pm, double sx, double sy, uint8_t* dst, size_t len,
                    const U8Ops& ops) {
    const Affine& T = img.transform;
    const Sampler smp{pm,
                      img.sampler.x_extend,
                      img.sampler.y_extend,
                      float(pm.width),
                      float(pm.height),
                      1.0f / float(pm.width),
                      1.0f / float(pm.height)};
    const float rx = static_cast<float>(img.y_advance[0]), ry = static_cast<float>(img.y_advance[1]);
    // True when the image is neither rotated nor skewed beyond 1/4096 of a pixel per step, so that
    // one source y serves a whole device row.
    const bool plain = std::abs(rx) <= E12 && std::abs(static_cast<float>(img.x_advance[1])) <= E12;
    const ImageQuality q = img.sampler.quality;
    const size_t cols = len / 16;
    uint32_t* out = reinterpret_cast<uint32_t*>(dst);
    if (plain && q != ImageQuality::High) {
        // The rows' y values (and everything that depends on them) once per run.
        const float y0 = static_cast<float>(T.apply({sx, sy}).y);
        // Nearest sampling reads one row per device row, bilinear sampling two
        // with a weight: only what the level uses is worked out.
        float ys[4];
        uint32_t yn[4]{}, ya[4]{}, yb[4]{}, fy[4]{};
        const uint32_t* row_a[4]{};
        const uint32_t* row_b[4]{};
        for (int r = 0; r < 4; ++r) {
            ys[r] = y0 + static_cast<float>(r) * ry;
            if (q == ImageQuality::Low) {
                yn[r] = smp.yc(ys[r]);
                continue;
            }
            ya[r] = smp.yc(ys[r] - 0.5f);
            yb[r] = smp.yc(ys[r] + 0.5f);
            fy[r] = Sampler::weight(ys[r]);
            // Row starts of the bilinear taps (coordinates lie in the pixmap by construction).
            row_a[r] =
                pm.pixels.data() + static_cast<size_t>(std::min<uint32_t>(ya[r], pm.height - 1u)) * pm.width;
            row_b[r] =
                pm.pixels.data() + static_cast<size_t>(std::min<uint32_t>(yb[r], pm.height - 1u)) * pm.width;
        }
        const double col_f = sx - 0.5;  // a pixel centre in the fine stage
        // The cache assumes whole device columns sampled at their centres, so sx = 12.5 qualifies
        // as column 12. Here rx and T.c must be exactly zero: the tolerance of plain would let
        // taps vary from strip to strip.
        if (rx == 0.0f && q == ImageQuality::Medium && T.c == 0.0 && cols > 0 && col_f >= 0.0 &&
            col_f < 65536.0 && col_f == std::floor(col_f)) {
            // x does not depend on the row: the columns' taps come from the cache.
            const uint32_t col = static_cast<uint32_t>(col_f);
            const ColumnTaps& t = column_taps.taps(T, smp, pm.width, col, cols, sy);
            // The cached range may start further left than this run, so the arrays are entered at
            // the matching column.
            const size_t off = col - t.first;
            ops.bilinear_rows4(out, cols, row_a, row_b, t.xa.data() + off, t.xb.data() + off,
                               t.fx.data() + off, fy);
            return;
        }
        constexpr size_t CHUNK = 64;
        uint32_t cxa[CHUNK], cxb[CHUNK], cfx[CHUNK];
        size_t nchunk = 0;
        for (size_t k = 0; k < cols; ++k) {
            const float xk = static_cast<float>(T.apply({sx + static_cast<double>(k), sy}).x);
            uint32_t* o = out + 4 * k;
            if (rx == 0.0f) {
                if (q == ImageQuality::Low) {
                    const uint32_t xi = smp.xc(xk);
                    for (int r = 0; r < 4; ++r) o[r] = smp.at(xi, yn[r]);
                } else {
                    // Columns are gathered in chunks and sampled by the level's kernel.
                    cxa[nchunk] = std::min<uint32_t>(smp.xc(xk - 0.5f), pm.width - 1u);
                    cxb[nchunk] = std::min<uint32_t>(smp.xc(xk + 0.5f), pm.width - 1u);
                    cfx[nchunk] = Sampler::weight(xk);
                    // Flushes a full chunk or the remainder at the last column. With 100 columns
                    // the second flush comes at k = 99 with 36 gathered, and its output starts at
                    // column 100 - 36 = 64.
                    if (++nchunk == CHUNK || k + 1 == cols) {
                        ops.bilinear_rows4(out + 4 * (k + 1 - nchunk), nchunk, row_a, row_b, cxa, cxb, cfx,
                                           fy);
                        nchunk = 0;
                    }
                }
                continue;
            }
            for (int r = 0; r < 4; ++r) {
                // Reached when rx is tiny but not zero: x is worked out for each row, while the
                // row taps stay shared.
                const float x = xk + static_cast<float>(r) * rx;
                if (q == ImageQuality::Low) {
                    o[r] = smp.at(smp.xc(x), yn[r]);
                } else {
                    o[r] = smp.bilinear(smp.xc(x - 0.5f), smp.xc(x + 0.5f), Sampler::weight(x), ya[r], yb[r],
                                        fy[r]);
                }
            }
        }
        return;
    }
    // General route for rotated or skewed images and for High quality: both coordinates change
    // from pixel to pixel, so nothing is shared between columns except the transform of the top
    // pixel.
    for (size_t k = 0; k < cols; ++k) {
        const Point p = T.apply({sx + static_cast<double>(k), sy});
        const float xk = static_cast<float>(p.x), yk = static_cast<float>(p.y);
        for (int r = 0; r < 4; ++r) {
            const float fr = static_cast<float>(r);
            const float x = xk + fr * rx, y = yk + fr * ry;
            uint32_t v = q == ImageQuality::Low      ? smp.nearest(x, y)
                         : q == ImageQuality::Medium ? smp.bilinear(x, y)
                                                     : smp.cubic(x, y);
            out[4 * k + r] = v;
        }
    }
}

// ---- Indexed fill --------------------------------------------------------------

void Fine::indexed_fill(uint16_t px, uint16_t pw, uint32_t index, const PaintFillAttrs& attrs,
                        const PaintContext& ctx, const uint8_t* cov, size_t cov_len) {
    if (pw == 0) return;
    const size_t len = 16 * static_cast<size_t>(pw);
    // The side buffers only grow, so they are reused from fill to fill and may be longer than this
    // one needs.
    if (paint_buffer.size() < len) paint_buffer.resize(len, 0);
    if (t_buffer.size() < 4 * static_cast<size_t>(pw)) t_buffer.resize(4 * static_cast<size_t>(pw), 0.0f);
    if (depth == 0) vindle::fatal("layer stack is empty at a fill");
    // Checked in bytes before the destination pointer is formed, so a fill cannot run past the end
    // of the layer.
    if (buffers[depth - 1].size() < 16 * (static_cast<size_t>(px) + pw))
        vindle::fatal("fill beyond the layer buffer");
    uint8_t* dst = top() + 16 * static_cast<size_t>(px);
    const EncodedPaint* ep = nullptr;
    // Indices run through the encoded paints first and then the filter paints: with 10 encoded
    // paints, index 12 is filter paint 2. The subtraction cannot wrap, because smaller indices
    // were taken by the first branch.
    if (index < ctx.encoded.size())
        ep = &ctx.encoded[index];
    else if (index - ctx.encoded.size() < ctx.filter_paints.size())
        ep = &ctx.filter_paints[index - ctx.encoded.size()];
    else
        vindle::fatal("paint index outside the encoded paints");
    // Adds half a pixel because paints are sampled at pixel centres. The sum of position and
    // origin is formed in 32 bits and capped at 65535.
    const double sx = static_cast<double>(std::min<uint32_t>(uint32_t(px) + origin_x, 65535)) + 0.5;
    const double sy = static_cast<double>(std::min<uint32_t>(uint32_t(y) + origin_y, 65535)) + 0.5;
    const bool def = attrs.blend_mode.is_default();
    // An opaque paint with default blending, no coverage and no mask would simply replace the
    // layer's pixels, so it is rendered in place and the compositing at the end is skipped.
    const bool direct = def && !cov && !attrs.mask && !encoded_may_have_transparency(*ep);
    uint8_t* out = direct ? dst : paint_buffer.data();
    if (const auto* g = std::get_if<EncodedGradient>(ep)) {
        calculate_t_vals(*g, t_buffer.data(), 4 * static_cast<size_t>(pw), sx, sy);
        // Gradients that may hold NaN take the float table path, which can leave pixels
        // transparent; the others use the level's byte table kernel.
        if (g->has_undefined) {
            paint_gradient_with_undefined(*g, t_buffer.data(), out, len);
        } else {
            const auto& lut = g->u8_table();
            ops->gradient_lookup_u8(out, len, t_buffer.data(), lut.data(), static_cast<float>(lut.size() - 1),
                                    static_cast<uint8_t>(g->extend));
        }
    } else {
        const auto& img = std::get<EncodedImage>(*ep);
        // Holding a shared pointer keeps the pixels alive while they are sampled, including those
        // obtained from the resolver.
        SharedPixmap pm;
        if (const auto* s = std::get_if<SharedPixmap>(&img.source)) {
            pm = *s;
        } else {
            uint32_t id = std::get<ImageId>(img.source).id;
            if (ctx.resolver) pm = ctx.resolver->resolve(id);
            if (!pm) {
                logger("vindle_render::vector_rasterizer")->error("Image {} not found in registry", id);
                // An unresolved image is logged and draws nothing; the layer has not been touched
                // at this point.
                return;
            }
        }
        if (!pm || pm->width == 0 || pm->height == 0) return;
        paint_image_u8(img, *pm, sx, sy, out, len, *ops);
        // The tint changes the rendered pixels before they are composited, so it does not affect
        // what lies beneath.
        if (img.tint) ops->apply_tint(out, len, *img.tint);
    }
    if (direct) return;
    // composite_buffer takes no mask, so a masked fill goes through blend_u8 even with the default
    // blend mode.
    if (def && !attrs.mask)
        ops->composite_buffer(dst, len, paint_buffer.data(), len, cov, cov_len);
    else
        blend_u8(dst, len, px, y, paint_buffer.data(), len, false, attrs.blend_mode, cov, cov_len,
                 attrs.mask.get());
}

}  // namespace vindle::tarnstrip_cpu
