/*
 * Paints a band of four pixel rows in premultiplied floats, 16 to a column (four rows of four
 * channels, alpha last), and packs the result to bytes in store. The base buffer is lazy: while
 * `keeping` is set, `solid` holds for each column either an index into `colours` or WRITTEN, and
 * only WRITTEN columns have valid floats in buffers[0]. So code that blends into the base calls
 * materialize first or handles kept runs itself. begin comes first, then clear_columns or
 * load_columns, the fills and layers, and store, which also decides whether the next band keeps
 * colours. Layers above the base are plain float buffers. The samplers and gradient lookup feed
 * indexed_fill, which paints into a scratch buffer or straight into the target.
 */
#include "render/vector-rasterizer/fine_f32.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/fatal.hpp"
#include "base/log.hpp"

namespace vindle::tarnstrip_cpu {

namespace {

// Steps up to this size, about 0.00024, count as zero when paint_image_f32 tests whether an image
// is axis aligned.
constexpr float FINE_F32_E12 = 1.0f / 4096.0f;
// The runs a band's walks may pass at the SIMD levels before its columns get
// their floats.
constexpr uint32_t RUN_BUDGET = 32;
// 1/255 as a float: turns a byte channel into 0..1.
constexpr float BYTE = 0.003921569f;

// Folds a gradient position into 0..1. NaN can still come out of Repeat, for an infinite t, and
// sat_u32 then makes it 0.
float fine_f32_extend_t(float t, Extend e) {
    switch (e) {
        case Extend::Pad:
            if (std::isnan(t)) return 0.0f;
            return std::min(std::max(t, 0.0f), 1.0f);
        case Extend::Repeat: {
            // A tiny negative t such as -1e-9 gives f = 1.0 after rounding; subtracting the whole
            // part brings it back to 0, so the result stays below 1.
            const float f = t - std::floor(t);
            return f - std::trunc(f);
        }
        default: {
            // Reflect has period 2. For t = 1.25, u and v are 0.25 and r is 0.75; for t = 0.25, v
            // is 1.25 and r is 0.25.
            const float u = t - 1.0f;
            const float v = u - 2.0f * std::floor(u * 0.5f);
            float r = std::abs(v - 1.0f);
            if (std::isnan(r)) r = 0.0f;
            return std::min(std::max(r, 0.0f), 1.0f);
        }
    }
}

// Truncates like a plain cast, but gives the out-of-range values, whose cast is undefined in C++,
// a fixed result: NaN and negatives become 0, and 4294967040 (the largest float below 2^32) and
// above become the maximum.
uint32_t sat_u32(float v) {
    if (!(v > 0)) return 0;
    if (v >= 4294967040.0f) return 0xFFFF'FFFFu;
    return static_cast<uint32_t>(v);
}

// Samples a pixmap at float positions. It holds the pixmap by reference, so the pixmap has to
// outlive it; iw and ih are the reciprocals of w and h that extend_axis_f32 expects.
struct SamplerF32 {
    const Pixmap& pm;
    Extend ex, ey;
    float w, h, iw, ih;

    const uint8_t* at(uint32_t xi, uint32_t yi) const {
        // The check below is on the whole row-major index. An xi past the width would read from
        // the next row, so staying in the row rests on extend_axis_f32 keeping the coordinate
        // below n.
        const size_t i = static_cast<size_t>(yi) * pm.width + xi;
        if (i >= pm.pixels.size()) vindle::fatal("image sample outside the pixmap");
        return reinterpret_cast<const uint8_t*>(&pm.pixels[i]);
    }
    uint32_t xc(float v) const { return sat_u32(extend_axis_f32(v, ex, w, iw)); }
    uint32_t yc(float v) const { return sat_u32(extend_axis_f32(v, ey, h, ih)); }

    void nearest(float x, float y, float* out) const {
        const uint8_t* p = at(xc(x), yc(y));
        for (int c = 0; c < 4; ++c) out[c] = static_cast<float>(p[c]) * BYTE;
    }
    // Blends the 2x2 texels around the point, weighted by distance from the texel centres. For x =
    // 2.25 the columns are 1 and 2 and fx is 0.75, so texel 1 gets 0.25 and texel 2 gets 0.75.
    // Each neighbour goes through the extend mode by itself, so a sample at an edge can blend with
    // the opposite side under Repeat.
    void bilinear(float x, float y, float* out) const {
        const float fx = (x + 0.5f) - std::floor(x + 0.5f), fy = (y + 0.5f) - std::floor(y + 0.5f);
        const uint32_t x0 = xc(x - 0.5f), x1 = xc(x + 0.5f), y0 = yc(y - 0.5f), y1 = yc(y + 0.5f);
        const uint8_t *p00 = at(x0, y0), *p01 = at(x0, y1), *p10 = at(x1, y0), *p11 = at(x1, y1);
        const float w00 = (1 - fx) * (1 - fy), w01 = (1 - fx) * fy, w10 = fx * (1 - fy), w11 = fx * fy;
        for (int c = 0; c < 4; ++c)
            out[c] = (w00 * float(p00[c]) + w01 * float(p01[c]) + w10 * float(p10[c]) + w11 * float(p11[c])) *
                     BYTE;
    }
    // Weighs 4x4 texels by the products of the axis weights. For x = 2.25 the columns are 0 to 3,
    // with fx = 0.75.
    void cubic(float x, float y, float* out) const {
        const float fx = (x + 0.5f) - std::floor(x + 0.5f), fy = (y + 0.5f) - std::floor(y + 0.5f);
        float wx[4], wy[4];
        cubic_weights(fx, wx);
        cubic_weights(fy, wy);
        uint32_t xs[4], ys[4];
        for (int i = 0; i < 4; ++i) {
            xs[i] = xc(x - 1.5f + static_cast<float>(i));
            ys[i] = yc(y - 1.5f + static_cast<float>(i));
        }
        float acc[4] = {0, 0, 0, 0};
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i) {
                const uint8_t* p = at(xs[i], ys[j]);
                const float wgt = wx[i] * wy[j];
                for (int c = 0; c < 4; ++c) acc[c] += wgt * static_cast<float>(p[c]);
            }
        for (int c = 0; c < 4; ++c) acc[c] *= BYTE;
        // The outer weights can be negative, so sums may overshoot. Capping the colours at alpha
        // keeps the pixel validly premultiplied, and the next line brings it into 0..1 and turns
        // NaN into 0.
        for (int c = 0; c < 3; ++c) acc[c] = std::min(acc[c], acc[3]);
        for (int c = 0; c < 4; ++c) out[c] = std::isnan(acc[c]) ? 0.0f : std::clamp(acc[c], 0.0f, 1.0f);
    }
};

}  // namespace

// Maps a coordinate onto an axis of n texels, where inv is 1/n. The result is meant for truncation
// by sat_u32, so capping it at n - 1 still selects the last texel.
float extend_axis_f32(float v, Extend e, float n, float inv) {
    switch (e) {
        case Extend::Pad: {
            // std::min returns its first argument when the comparison fails, so a NaN v reaches
            // the test below and becomes 0.
            const float m = std::min(v, n - 1.0f);
            return std::isnan(m) ? 0.0f : std::max(m, 0.0f);
        }
        case Extend::Repeat: {
            // Rounding can make r equal to n: with n = 4 and v = -1e-9, floor gives -1 and r is
            // 4.0. The cap then selects texel 3 instead of one past the end.
            const float r = v - std::floor(v * inv) * n;
            const float m = std::min(r, n - 1.0f);
            return std::isnan(m) ? r : m;
        }
        default: {
            // m is the position within a period of 2n, and b tells whether it lies in the mirrored
            // half, where q becomes 2n - m. With n = 4 and v = 5, m is 5, b is 1 and q is 3.
            const float m = v - std::floor(v * inv * 0.5f) * 2.0f * n;
            const float b = std::floor(m * inv);
            float q = m - (m - n) * 2.0f * b;
            // Mirroring turns the closed lower edge of a texel into an upper edge. Lowering the
            // float's bits by b steps q just under it: the 3 from v = 5 truncates to texel 2, as
            // the order 0 1 2 3 3 2 1 0 needs. q > 0 keeps the bit pattern from wrapping below
            // zero.
            if (b >= 1.0f && b <= 2.0f && q > 0)
                q = std::bit_cast<float>(std::bit_cast<uint32_t>(q) - static_cast<uint32_t>(b));
            const float r = std::min(q, n - 1.0f);
            return std::isnan(r) ? q : r;
        }
    }
}

// The Mitchell-Netravali cubic (B = C = 1/3) for four neighbouring texels, with f the fraction
// past the second one. The weights add up to 1 within rounding: f = 0 gives 1/18, 8/9, 1/18, 0,
// while f = 0.5 gives about -0.035, 0.535, 0.535, -0.035.
void cubic_weights(float f, float w[4]) {
    w[0] = ((-0.3888889f * f + 0.8333334f) * f - 0.5f) * f + 0.05555556f;
    w[1] = (1.1666666f * f - 1.9999999f) * (f * f) + 0.8888889f;
    w[2] = ((-1.1666666f * f + 1.4999998f) * f + 0.5f) * f + 0.05555556f;
    w[3] = (0.3888889f * f - 0.33333334f) * (f * f);
}

// Looks up one table colour for each position in t. t needs a float per painted pixel, and the
// table must not be empty, because nmax is its size less one.
void paint_gradient_f32(const EncodedGradient& g, const float* t, float* dst, size_t len) {
    const auto& lut = g.f32_table();
    const uint32_t nmax = static_cast<uint32_t>(lut.size() - 1);
    const float scale = static_cast<float>(nmax);
    // Counts pixels in whole groups of eight, which are two columns of 16 floats. A len of 64
    // gives 16 pixels; an odd last column is not painted.
    const size_t pixels = len / 32 * 8;
    for (size_t i = 0; i < pixels; ++i) {
        const float tv = t[i];
        // Truncation picks the entry: in a table of 256, position 0.5 gives 127.5 and so entry
        // 127, and 1.0 gives the last one. NaN takes the last entry here and is cleared by the
        // loop below when the gradient has undefined parts.
        const uint32_t idx =
            std::isnan(tv) ? nmax : std::min(sat_u32(fine_f32_extend_t(tv, g.extend) * scale), nmax);
        std::memcpy(dst + 4 * i, lut[idx].data(), 16);
    }
    if (g.has_undefined)
        for (size_t i = 0; i < pixels; ++i)
            if (std::isnan(t[i])) std::memset(dst + 4 * i, 0, 16);
}

// Samples an image for len / 16 columns. The start of each column is transformed afresh in double
// precision, so no error builds up along the span; the rows below add multiples of y_advance in
// float.
void paint_image_f32(const EncodedImage& img, const Pixmap& pm, double sx, double sy, float* dst,
                     size_t len) {
    const SamplerF32 smp{pm,
                         img.sampler.x_extend,
                         img.sampler.y_extend,
                         float(pm.width),
                         float(pm.height),
                         1.0f / float(pm.width),
                         1.0f / float(pm.height)};
    const Affine& T = img.transform;
    const float rx = static_cast<float>(img.y_advance[0]), ry = static_cast<float>(img.y_advance[1]);
    // Neither stepping down a row moves x noticeably nor stepping right a column moves y, so one
    // texel row serves each pixel row across the whole span.
    const bool plain =
        std::abs(rx) <= FINE_F32_E12 && std::abs(static_cast<float>(img.x_advance[1])) <= FINE_F32_E12;
    const ImageQuality q = img.sampler.quality;
    const size_t cols = len / 16;
    if (plain && q == ImageQuality::Low) {
        // The four rows once per run.
        const float y0 = static_cast<float>(T.apply({sx, sy}).y);
        uint32_t rows[4];
        for (int r = 0; r < 4; ++r) rows[r] = smp.yc(y0 + static_cast<float>(r) * ry);
        for (size_t k = 0; k < cols; ++k) {
            const float xk = static_cast<float>(T.apply({sx + static_cast<double>(k), sy}).x);
            for (int r = 0; r < 4; ++r) {
                const uint8_t* p = smp.at(smp.xc(xk + static_cast<float>(r) * rx), rows[r]);
                for (int c = 0; c < 4; ++c) dst[16 * k + 4 * r + c] = static_cast<float>(p[c]) * BYTE;
            }
        }
        return;
    }
    for (size_t k = 0; k < cols; ++k) {
        // The general path works out both coordinates for every pixel, as rotation, skew or a
        // wider filter needs.
        const Point p = T.apply({sx + static_cast<double>(k), sy});
        const float xk = static_cast<float>(p.x), yk = static_cast<float>(p.y);
        for (int r = 0; r < 4; ++r) {
            const float fr = static_cast<float>(r);
            const float x = xk + fr * rx, y = yk + fr * ry;
            float* out = dst + 16 * k + 4 * r;
            if (q == ImageQuality::Low)
                smp.nearest(x, y, out);
            else if (q == ImageQuality::Medium)
                smp.bilinear(x, y, out);
            else
                smp.cubic(x, y, out);
        }
    }
}

// Resets the painter for width w. All columns start as kept colour 0, transparent black, an entry
// that clear_columns and compact_colours rely on staying at index 0. Layer buffers already in the
// pool are left for push_buf to resize.
void FineF32::begin(const F32Ops* k, uint16_t w) {
    ops = k;
    width = w;
    x = 0;
    y = 0;
    origin_x = origin_y = 0;
    if (buffers.empty()) buffers.emplace_back();
    buffers[0].assign(static_cast<size_t>(w) * 16, 0.0f);
    colours.assign(1, {0.0f, 0.0f, 0.0f, 0.0f});
    solid.assign(w, 0);
    keeping = true;
    band_kept = true;
    band_fills = 0;
    runs_walked = 0;
    // A SIMD kernel blends a column of floats in about the time it takes to
    // pass a kept run (a mispredicted branch or two): at the SIMD levels a
    // band that comes apart into many runs is given its floats at once.
    run_budget = k->level >= LEVEL_SSE42 ? RUN_BUDGET : UINT32_MAX;
    depth = 1;
}

namespace {

using Lanes16 = uint16_t __attribute__((vector_size(16)));

// The entries of the eight from s that differ from kk's: a bit pair an entry.
inline unsigned differing_lanes(const uint16_t* s, Lanes16 kk) {
    Lanes16 v;
    std::memcpy(&v, s, 16);
#if defined(__SSE2__)
    // movemask gives one bit a byte, hence two an entry, and inverting marks the differing ones.
    // If entry 5 is the first to differ, the lowest set bit is 10, which is why callers halve
    // countr_zero.
    const __m128i same = _mm_cmpeq_epi16(reinterpret_cast<__m128i>(v), reinterpret_cast<__m128i>(kk));
    return ~static_cast<unsigned>(_mm_movemask_epi8(same)) & 0xFFFFu;
#else
    // Builds the same two-bit mask by hand: a differing entry 3 sets bits 6 and 7.
    const Lanes16 same = v == kk;
    unsigned bits = 0;
    for (int j = 0; j < 8; ++j) bits |= same[j] != 0 ? 0u : 3u << (2 * j);
    return bits;
#endif
}

// The end of the run of s[i]'s value in s[i, end), eight entries a step; the
// entries up to `size` may be read.
[[gnu::always_inline]] inline uint32_t run_end(const uint16_t* s, uint32_t i, uint32_t end, uint32_t size) {
    // Needs i < end, since s[i] is read at once; the result is then at least i + 1, so loops that
    // step from run to run always advance.
    const uint16_t k = s[i];
    uint32_t e = i + 1;
    const Lanes16 kk = {k, k, k, k, k, k, k, k};
    for (; e + 8 <= end; e += 8) {
        const unsigned differ = differing_lanes(s + e, kk);
        if (differ != 0) return e + static_cast<uint32_t>(std::countr_zero(differ)) / 2;
    }
    if (e < end && e + 8 <= size) {
        // The last few: the lanes from `end` on count as differing.
        const unsigned differ = differing_lanes(s + e, kk) | (0xFFFFu << (2 * (end - e)));
        // With three entries left, the mask is set from bit 6 upwards, so the result is at most e
        // + 3, which is `end`, and the zero count is never taken of an empty mask.
        return e + static_cast<uint32_t>(std::countr_zero(differ)) / 2;
    }
    while (e < end && s[e] == k) ++e;
    return e;
}

inline void fill_index(uint16_t* s, uint32_t from, uint32_t to, uint16_t k) {
    const Lanes16 kk = {k, k, k, k, k, k, k, k};
    uint32_t i = from;
    for (; i + 8 <= to; i += 8) std::memcpy(s + i, &kk, 16);
    for (; i < to; ++i) s[i] = k;
}

}  // namespace

// Appends without looking for an equal colour. When the table is full it returns WRITTEN, which
// can't be a real index, and the caller must then put the colour's floats in the buffer.
uint16_t FineF32::add_colour(const std::array<float, 4>& c) {
    if (colours.size() >= WRITTEN) return WRITTEN;
    colours.push_back(c);
    return static_cast<uint16_t>(colours.size() - 1);
}

// Drops colours no column uses and renumbers the rest in order of first use. Columns 5, 5, 9 and
// WRITTEN become 1, 1, 2 and WRITTEN with three colours left, as entry 0 is retained even when
// unused.
void FineF32::compact_colours() {
    std::vector<uint16_t> remap(colours.size(), WRITTEN);
    std::vector<std::array<float, 4>> used;
    used.push_back(colours[0]);
    remap[0] = 0;
    for (uint16_t& k : solid) {
        if (k == WRITTEN) continue;
        if (remap[k] == WRITTEN) {
            remap[k] = static_cast<uint16_t>(used.size());
            used.push_back(colours[k]);
        }
        k = remap[k];
    }
    colours = std::move(used);
}

// Gives the columns [cs, ce) their floats and marks them WRITTEN. It must run before a kernel
// reads those columns of the base, whose floats are stale while a colour is kept.
void FineF32::materialize(uint32_t cs, uint32_t ce) {
    if (!keeping) return;
    ce = std::min<uint32_t>(ce, static_cast<uint32_t>(solid.size()));
    float* base = buffers[0].data();
    for (uint32_t i = cs; i < ce;) {
        const uint16_t k = solid[i];
        const uint32_t e = run_end(solid.data(), i, ce, static_cast<uint32_t>(solid.size()));
        if (k != WRITTEN) {
            ops->copy_solid(base + 16 * size_t{i}, 16 * size_t{e - i}, colours[k].data());
            fill_index(solid.data(), i, e, WRITTEN);
        }
        // Written runs count too: the budget measures how broken up the band is, not how many
        // colours were copied.
        ++runs_walked;
        i = e;
    }
}

// Gives up keeping once the band has cost more runs than its budget. materialize has to come first
// because it does nothing once `keeping` is false; afterwards every entry of `solid` is WRITTEN
// and stays so until keeping resumes.
void FineF32::spend_runs() {
    if (runs_walked <= run_budget) return;
    materialize(0, width);
    keeping = false;
}

// Composites one colour onto base columns [px, px + pw) under the default blend mode. Adjacent
// written columns are gathered into one kernel call, and kept runs are handled from their colour
// alone.
void FineF32::composite_solid_base(uint32_t px, uint32_t pw, const float c[4], const uint8_t* cov,
                                   size_t cov_len) {
    float* base = buffers[0].data();
    if (cov != nullptr) {
        // Coverage varies along the span: the columns get their floats, a kept
        // run's straight from its colour (not copied first and read back).
        if (cov_len % 4 != 0) vindle::fatal("a coverage slice must hold whole columns");
        // Coverage has four bytes a column, one for each row, and a slice shorter than the span
        // limits the columns painted.
        const uint32_t n = static_cast<uint32_t>(std::min<size_t>(pw, cov_len / 4));
        if (!keeping) {
            ops->composite_solid(base + 16 * size_t{px}, 16 * size_t{n}, c, cov, 4 * size_t{n});
            return;
        }
        const uint32_t end = std::min<uint32_t>(px + n, static_cast<uint32_t>(solid.size()));
        uint32_t pending = px;  // written columns [pending, i) wait for the kernel
        auto flush = [&](uint32_t to) {
            if (to > pending)
                ops->composite_solid(base + 16 * size_t{pending}, 16 * size_t{to - pending}, c,
                                     cov + 4 * size_t{pending - px}, 4 * size_t{to - pending});
        };
        for (uint32_t i = px; i < end;) {
            const uint16_t k = solid[i];
            const uint32_t e = run_end(solid.data(), i, end, static_cast<uint32_t>(solid.size()));
            if (k != WRITTEN) {
                flush(i);
                // Takes the backdrop from the kept colour, since the base floats here are stale;
                // once it has written real floats, the run can be marked WRITTEN.
                ops->composite_solid_over(base + 16 * size_t{i}, 16 * size_t{e - i}, colours[k].data(), c,
                                          cov + 4 * size_t{i - px}, 4 * size_t{e - i});
                fill_index(solid.data(), i, e, WRITTEN);
                pending = e;
            }
            ++runs_walked;
            i = e;
        }
        // Paints the written columns after the last kept run; if the span ended in a kept run,
        // pending is already at the end.
        flush(px + n);
        spend_runs();
        return;
    }
    // A kept run takes the kernel once, on one column of its colour (every
    // pixel of the run would give those floats). Short kept runs get those
    // floats, copied along the run: walking a kept run costs about as much as
    // blending 32 written columns.
    constexpr uint32_t SHORTEST_KEPT = 32;
    const uint32_t end = std::min<uint32_t>(px + pw, static_cast<uint32_t>(solid.size()));
    uint32_t pending = px;  // columns [pending, i) wait for the kernel
    auto flush = [&](uint32_t to) {
        if (to > pending)
            ops->composite_solid(base + 16 * size_t{pending}, 16 * size_t{to - pending}, c, nullptr, 0);
    };
    for (uint32_t i = px; i < end;) {
        const uint16_t k = solid[i];
        const uint32_t e = run_end(solid.data(), i, end, static_cast<uint32_t>(solid.size()));
        if (k != WRITTEN) {
            // The kernel sees a single column. A run of 40 columns then only gets a new colour
            // index and its base floats stay untouched, while a run of 10 has the result copied
            // into its 160 floats.
            float column[16];
            for (size_t p = 0; p < 4; ++p) std::memcpy(column + 4 * p, colours[k].data(), 16);
            ops->composite_solid(column, 16, c, nullptr, 0);
            const uint16_t next =
                e - i >= SHORTEST_KEPT ? add_colour({column[0], column[1], column[2], column[3]}) : WRITTEN;
            flush(i);
            // Reached for short runs and also when add_colour found the table full, so the result
            // is never lost.
            if (next == WRITTEN) ops->copy_solid(base + 16 * size_t{i}, 16 * size_t{e - i}, column);
            fill_index(solid.data(), i, e, next);
            pending = e;
        }
        ++runs_walked;
        i = e;
    }
    flush(end);
    spend_runs();
}

// Opens a layer, reusing a buffer from the pool if there is one. Only the columns of `span` are
// cleared: elsewhere, or without a span, a reused buffer still holds the floats of an earlier
// layer.
void FineF32::push_buf(std::optional<Span> span) {
    if (depth == 0) vindle::fatal("layer stack is empty at PushBuf");
    if (buffers.size() == depth) buffers.emplace_back();
    ColumnFloats& b = buffers[depth];
    b.resize(buffers[0].size(), 0.0f);
    if (span) {
        const uint32_t x0 = std::max<uint32_t>(x, span->x);
        const uint32_t end = std::min<uint32_t>(uint32_t(x) + width, uint32_t(span->x) + span->width);
        if (end > x0) std::fill(b.begin() + 16 * ptrdiff_t(x0), b.begin() + 16 * ptrdiff_t(end), 0.0f);
    }
    ++depth;
}

// Only the count drops; the buffer stays allocated for the next push_buf. The base can't be
// popped.
void FineF32::pop_buf() {
    if (depth <= 1) vindle::fatal("layer stack is empty at PopBuf");
    --depth;
}

void FineF32::paint_fill(uint16_t px, uint16_t pw, const PaintFillAttrs& attrs, const PaintContext& ctx,
                         const uint8_t* cov, size_t cov_len) {
    origin_x = attrs.origin_x;
    origin_y = attrs.origin_y;
    // Counted only while not keeping: store compares it with the budget to decide whether keeping
    // is worth trying again.
    band_fills += keeping ? 0 : 1;
    if (!attrs.paint.is_solid()) {
        indexed_fill(px, pw, attrs.paint.index, attrs, ctx, cov, cov_len);
        return;
    }
    if (pw == 0) return;
    float* dst = top() + 16 * static_cast<size_t>(px);
    const size_t len = 16 * static_cast<size_t>(pw);
    const float* c = attrs.paint.premul;
    if (attrs.blend_mode.is_default() && !attrs.mask) {
        if (depth == 1 && keeping) {
            // An opaque colour without coverage replaces what was there, so marking the columns is
            // enough and no float is written unless the colour table is full.
            if (!cov && c[3] == 1.0f) {
                const uint32_t end = std::min<uint32_t>(uint32_t{px} + pw, width);
                const uint16_t k = add_colour({c[0], c[1], c[2], c[3]});
                if (k == WRITTEN) ops->copy_solid(dst, 16 * size_t{end - std::min<uint32_t>(px, end)}, c);
                if (px < end) fill_index(solid.data(), px, end, k);
            } else
                composite_solid_base(px, pw, c, cov, cov_len);
        } else if (!cov && c[3] == 1.0f) {
            ops->copy_solid(dst, len, c);
        } else {
            ops->composite_solid(dst, len, c, cov, cov_len);
        }
        return;
    }
    // A blend mode or mask needs the real backdrop, so kept colours in the span must become floats
    // first.
    if (depth == 1) materialize(px, uint32_t{px} + pw);
    float column[16];
    for (int i = 0; i < 4; ++i) std::memcpy(column + 4 * i, c, 16);
    blend_f32(dst, len, px, y, column, 16, true, attrs.blend_mode, cov, cov_len, attrs.mask.get());
}

// Blends the top buffer onto the one below over the span. It doesn't pop the layer; that is left
// to pop_buf.
void FineF32::layer_fill(uint16_t px, uint16_t pw, const LayerFillAttrs& attrs, const uint8_t* cov,
                         size_t cov_len) {
    if (depth < 2) vindle::fatal("LayerFill without a layer buffer");
    if (pw == 0) return;
    // At depth 2 the buffer below is the base, which may still hold kept colours.
    if (depth == 2) materialize(px, uint32_t{px} + pw);
    float* src = buffers[depth - 1].data() + 16 * static_cast<size_t>(px);
    float* dst = buffers[depth - 2].data() + 16 * static_cast<size_t>(px);
    const size_t len = 16 * static_cast<size_t>(pw);
    // Opacity and mask are applied in place to the layer's own floats, so a second layer_fill over
    // the same columns would apply them again.
    if (!(attrs.opacity == 1.0f)) {
        mask_scratch.assign(len, attrs.opacity);
        ops->apply_mask(src, len, mask_scratch.data(), len);
    }
    if (attrs.mask) {
        const Mask& m = *attrs.mask;
        mask_scratch.resize(len);
        for (uint32_t c = 0; c < pw; ++c) {
            const uint32_t mx = uint32_t(px) + c;
            // One mask byte is repeated for the four channels of its pixel, and pixels outside the
            // mask count as 0, which hides the layer there.
            for (uint32_t r = 0; r < 4; ++r) {
                const uint32_t my = uint32_t(y) + r;
                const uint8_t v = (mx < m.width && my < m.height) ? m.data[size_t{my} * m.width + mx] : 0;
                const float f = static_cast<float>(v) * BYTE;
                for (int k = 0; k < 4; ++k) mask_scratch[16 * c + 4 * r + k] = f;
            }
        }
        ops->apply_mask(src, len, mask_scratch.data(), len);
    }
    if (attrs.blend_mode.is_default())
        ops->composite_buffer(dst, len, src, len, cov, cov_len);
    else
        blend_f32(dst, len, px, y, src, len, false, attrs.blend_mode, cov, cov_len, nullptr);
}

void FineF32::indexed_fill(uint16_t px, uint16_t pw, uint32_t index, const PaintFillAttrs& attrs,
                           const PaintContext& ctx, const uint8_t* cov, size_t cov_len) {
    if (pw == 0) return;
    const size_t len = 16 * static_cast<size_t>(pw);
    if (paint_buffer.size() < len) paint_buffer.resize(len, 0.0f);
    if (t_buffer.size() < 4 * static_cast<size_t>(pw)) t_buffer.resize(4 * static_cast<size_t>(pw), 0.0f);
    if (depth == 0) vindle::fatal("layer stack is empty at a fill");
    if (buffers[depth - 1].size() < 16 * (static_cast<size_t>(px) + pw))
        vindle::fatal("fill beyond the layer buffer");
    if (cov != nullptr && cov_len % 4 != 0) vindle::fatal("a coverage slice must hold whole columns");
    // Needed on the direct path too: the columns must be marked WRITTEN, or the kept colours would
    // hide the new floats at store.
    if (depth == 1) materialize(px, uint32_t{px} + pw);
    float* dst = top() + 16 * static_cast<size_t>(px);
    const EncodedPaint* ep = nullptr;
    // Filter paints are numbered after the encoded ones: with 10 encoded paints, index 12 is
    // filter_paints[2].
    if (index < ctx.encoded.size())
        ep = &ctx.encoded[index];
    else if (index - ctx.encoded.size() < ctx.filter_paints.size())
        ep = &ctx.filter_paints[index - ctx.encoded.size()];
    else
        vindle::fatal("paint index outside the encoded paints");
    // The centre of the span's first pixel in paint space, with the coordinate capped at 65535
    // before the half is added.
    const double sx = static_cast<double>(std::min<uint32_t>(uint32_t(px) + origin_x, 65535)) + 0.5;
    const double sy = static_cast<double>(std::min<uint32_t>(uint32_t(y) + origin_y, 65535)) + 0.5;
    const bool def = attrs.blend_mode.is_default();
    // An opaque paint with nothing to blend, cover or mask can overwrite the target, saving the
    // scratch buffer and a composite.
    const bool direct = def && !cov && !attrs.mask && !encoded_may_have_transparency(*ep);
    float* out = direct ? dst : paint_buffer.data();
    if (const auto* g = std::get_if<EncodedGradient>(ep)) {
        calculate_t_vals(*g, t_buffer.data(), 4 * static_cast<size_t>(pw), sx, sy);
        paint_gradient_f32(*g, t_buffer.data(), out, len);
    } else {
        const auto& img = std::get<EncodedImage>(*ep);
        SharedPixmap pm;
        if (const auto* s = std::get_if<SharedPixmap>(&img.source)) {
            pm = *s;
        } else {
            const uint32_t id = std::get<ImageId>(img.source).id;
            if (ctx.resolver) pm = ctx.resolver->resolve(id);
            if (!pm) vindle::fatal("Image ImageId(" + std::to_string(id) + ") not found in registry");
        }
        // An empty image paints nothing. Returning here also keeps old contents of paint_buffer
        // from being composited.
        if (!pm || pm->width == 0 || pm->height == 0) return;
        paint_image_f32(img, *pm, sx, sy, out, len);
        if (img.tint) apply_tint_f32(out, len, *img.tint);
    }
    if (direct) return;
    if (def && !attrs.mask)
        ops->composite_buffer(dst, len, paint_buffer.data(), len, cov, cov_len);
    else
        blend_f32(dst, len, px, y, paint_buffer.data(), len, false, attrs.blend_mode, cov, cov_len,
                  attrs.mask.get());
}

// While keeping, clearing only points the columns at colour 0; their floats stay stale until
// something materializes them.
void FineF32::clear_columns(uint32_t cs, uint32_t ce) {
    if (!keeping) {
        std::fill(buffers[0].begin() + 16 * ptrdiff_t(cs), buffers[0].begin() + 16 * ptrdiff_t(ce), 0.0f);
        return;
    }
    ce = std::min<uint32_t>(ce, width);
    if (cs < ce) fill_index(solid.data(), cs, ce, 0);
}

void FineF32::load_columns(uint32_t cs, uint32_t ce, const Region& region) {
    if (ce <= cs) return;
    // Four rows overwrite every float of the columns.
    if (region.height < 4)
        materialize(cs, ce);
    else if (keeping)
        fill_index(solid.data(), cs, std::min<uint32_t>(ce, width), WRITTEN);
    const uint8_t* rows[4] = {};
    for (uint16_t r = 0; r < region.height && r < 4; ++r) rows[r] = region.rows[r] + 4 * size_t{cs};
    ops->unpack(rows, region.height, static_cast<uint16_t>(ce - cs), buffers[0].data() + 16 * size_t{cs});
}

// Writes the band's pixels to the region. Kept runs turn into bytes without passing through
// floats, and their column states carry over until clear_columns or load_columns replaces them.
void FineF32::store(const Region& region) {
    if (depth == 0) vindle::fatal("layer stack is empty at the store");
    if (depth > 1 || region.width > width || !keeping) {
        if (depth == 1) materialize(0, width);
        ops->pack(region.rows, region.height, region.width, buffers[depth - 1].data());
        // The next band starts with every column written. A band that ran out
        // of its budget is likely followed by one that would too (the walks
        // before it gives up, and its materialize, would be spent for
        // nothing): that band does not keep, and one that has at most the
        // budget's number of fills is followed by one that keeps again.
        if (!keeping) keeping = band_kept ? false : band_fills <= run_budget;
        // For a budget of 32: a band that kept and overran it leaves the next one not keeping. If
        // that one has 5 fills, the band after it keeps again; with 40 it does not.
        band_kept = keeping;
        band_fills = 0;
        runs_walked = 0;
        return;
    }
    band_kept = true;
    band_fills = 0;
    const int nrows = std::min<int>(region.height, 4);
    if (nrows <= 0) return;
    const float* base = buffers[0].data();
    for (uint32_t i = 0; i < region.width;) {
        const uint16_t k = solid[i];
        const uint32_t e = run_end(solid.data(), i, region.width, static_cast<uint32_t>(solid.size())),
                       n = e - i;
        if (k == WRITTEN) {
            uint8_t* rows[4] = {};
            for (int r = 0; r < nrows; ++r) rows[r] = region.rows[r] + 4 * size_t{i};
            ops->pack(rows, nrows, static_cast<uint16_t>(n), base + 16 * size_t{i});
            i = e;
            continue;
        }
        // The colour's bytes once, by the pack's own rounding, then copied along the run.
        uint8_t bytes[32];
        for (size_t ch = 0; ch < 4; ++ch) bytes[ch] = pack_channel_f32(colours[k][ch]);
        for (size_t p = 1; p < 8; ++p) std::memcpy(bytes + 4 * p, bytes, 4);
        // Long runs: the first row, then copies of it.
        const int filled = n >= 32 ? 1 : nrows;
        // A run of 13 pixels is one copy of eight, one of four and a single pixel.
        for (int r = 0; r < filled; ++r) {
            uint8_t* out = region.rows[r] + 4 * size_t{i};
            uint32_t j = 0;
            for (; j + 8 <= n; j += 8) std::memcpy(out + 4 * size_t{j}, bytes, 32);
            if (j + 4 <= n) {
                std::memcpy(out + 4 * size_t{j}, bytes, 16);
                j += 4;
            }
            for (; j < n; ++j) std::memcpy(out + 4 * size_t{j}, bytes, 4);
        }
        // Copies whole runs from row 0, which the loop above has just filled; the rows must not
        // overlap.
        for (int r = filled; r < nrows; ++r)
            std::memcpy(region.rows[r] + 4 * size_t{i}, region.rows[0] + 4 * size_t{i}, 4 * size_t{n});
        i = e;
    }
    // Colours pile up across bands because add_colour never reuses entries. Compacting is possible
    // here because the indices in use are those in `solid`, which compact_colours rewrites along
    // with the table.
    if (colours.size() > 0x4000) compact_colours();
    runs_walked = 0;
}

}  // namespace vindle::tarnstrip_cpu
