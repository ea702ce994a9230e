// The SIMD levels of the 8-bit kernels, compiled once per level with Highway
// (SSE4 and AVX2); the scalar fallback is plain C++ (kernels_common.cpp).

// Only the two levels we dispatch to (plus Highway's baseline) are compiled.
#ifndef HWY_DISABLED_TARGETS
#define HWY_DISABLED_TARGETS (HWY_AVX3 | HWY_AVX3_DL | HWY_SSSE3)
#endif
#undef HWY_TARGET_INCLUDE
// Highway's foreach_target includes the file named here again for each enabled target, with
// HWY_TARGET and HWY_NAMESPACE changed each time. The path must therefore keep naming this very
// file, or the per-level copies of the kernels are not generated.
#define HWY_TARGET_INCLUDE "render/vector-rasterizer/kernels_simd.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <algorithm>
#include <cstring>

#include "render/vector-rasterizer/kernels.hpp"

#if HWY_TARGET == HWY_SSE4 || HWY_TARGET == HWY_AVX2
// From here to HWY_AFTER_NAMESPACE the compiler may use the current target's instructions. The
// guard above leaves out the passes for other targets, so only the SSE4 and AVX2 namespaces hold
// kernels.
HWY_BEFORE_NAMESPACE();
namespace vindle::tarnstrip_cpu {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using D8 = hn::ScalableTag<uint8_t>;
using D16 = hn::Repartition<uint16_t, D8>;
using D32 = hn::Repartition<uint32_t, D8>;
using DF = hn::Repartition<float, D8>;
using DI = hn::Repartition<int32_t, D8>;
using V8 = hn::Vec<D8>;

// (a·b + 255) >> 8 per byte, in 16-bit lanes (even and odd bytes apart).
HWY_INLINE V8 Mul255(V8 a, V8 b) {
    // The bytes are split because there is no room for a product in 8 bits. In a 16-bit lane the
    // largest sum is 255·255 + 255 = 65280, which fits, so the result equals the scalar mul255.
    // Both halves end up below 256, and shifting the odd ones up lets Or merge them without
    // overlap.
    const D8 d8;
    const D16 d16;
    const auto ff = hn::Set(d16, 0x00FF);
    const auto a16 = hn::BitCast(d16, a), b16 = hn::BitCast(d16, b);
    const auto lo = hn::ShiftRight<8>(hn::Add(hn::Mul(hn::And(a16, ff), hn::And(b16, ff)), ff));
    const auto hi = hn::ShiftRight<8>(hn::Add(hn::Mul(hn::ShiftRight<8>(a16), hn::ShiftRight<8>(b16)), ff));
    return hn::BitCast(d8, hn::Or(lo, hn::ShiftLeft<8>(hi)));
}

// (c·m + d·inv + 255) >> 8 per byte.
HWY_INLINE V8 Lerp255(V8 c, V8 m, V8 d, V8 inv) {
    // The sum of two products fits a 16-bit lane only because of how the callers choose the
    // inputs: c is at most its pixel's alpha, and inv is 255 - mul255(alpha, m). The total then
    // peaks at 65534. Passing unrelated weights, or colours that are not premultiplied, could wrap
    // the lane.
    const D8 d8;
    const D16 d16;
    const auto ff = hn::Set(d16, 0x00FF);
    auto c16 = hn::BitCast(d16, c), m16 = hn::BitCast(d16, m), x16 = hn::BitCast(d16, d),
         i16 = hn::BitCast(d16, inv);
    auto lo = hn::Add(
        hn::Add(hn::Mul(hn::And(c16, ff), hn::And(m16, ff)), hn::Mul(hn::And(x16, ff), hn::And(i16, ff))),
        ff);
    auto hi = hn::Add(hn::Add(hn::Mul(hn::ShiftRight<8>(c16), hn::ShiftRight<8>(m16)),
                              hn::Mul(hn::ShiftRight<8>(x16), hn::ShiftRight<8>(i16))),
                      ff);
    return hn::BitCast(d8, hn::Or(hn::ShiftRight<8>(lo), hn::ShiftLeft<8>(hn::ShiftRight<8>(hi))));
}

// One coverage byte per pixel, replicated to the pixel's 4 bytes.
HWY_INLINE V8 ExpandCoverage(const uint8_t* cov) {
    const D8 d8;
    const D32 d32;
    const hn::Rebind<uint8_t, D32> dq;
    // Reads one byte per 32-bit lane, 4 with SSE4 and 8 with AVX2, which is why callers step `cov`
    // by i / 4. The multiplication copies the byte upwards: 0x80 becomes 0x80808080.
    auto v = hn::PromoteTo(d32, hn::LoadU(dq, cov));
    return hn::BitCast(d8, hn::Mul(v, hn::Set(d32, 0x01010101u)));
}

// Copies each pixel's alpha over its four bytes, so that byte-wise arithmetic can weight every
// channel with it. Alpha is the top byte of the little-endian pixel: 0x80402010 gives 0x80808080.
HWY_INLINE V8 AlphaOf(V8 px) {
    const D8 d8;
    const D32 d32;
    auto a = hn::ShiftRight<24>(hn::BitCast(d32, px));
    return hn::BitCast(d8, hn::Mul(a, hn::Set(d32, 0x01010101u)));
}

// Whole vectors first, then single pixels, so any length in whole pixels is filled. With AVX2, 48
// bytes take one 32-byte store and four pixel stores.
void CopySolid(uint8_t* dst, size_t len, uint32_t color) {
    const D8 d8;
    const D32 d32;
    const size_t N = hn::Lanes(d8);
    const auto c = hn::BitCast(d8, hn::Set(d32, color));
    size_t i = 0;
    for (; i + N <= len; i += N) hn::StoreU(c, d8, dst + i);
    for (; i + 4 <= len; i += 4) std::memcpy(dst + i, &color, 4);
}

void CompositeSolid(uint8_t* dst, size_t len, uint32_t color, const uint8_t* cov, size_t cov_len) {
    const D8 d8;
    const D32 d32;
    const size_t N = hn::Lanes(d8);
    const auto c = hn::BitCast(d8, hn::Set(d32, color));
    // Matches the c[3] that the scalar kernel reads, as the packed colour has R in its low byte.
    const uint8_t ca = static_cast<uint8_t>(color >> 24);
    if (!cov) {
        // Multiples of 64 divide evenly into vectors of 16 or 32 bytes, so no tail loop is needed,
        // and the same bytes are left alone as in the scalar kernel.
        const size_t n = len / 64 * 64;
        const auto inv = hn::Set(d8, static_cast<uint8_t>(255 - ca));
        for (size_t i = 0; i < n; i += N) {
            auto d = hn::LoadU(d8, dst + i);
            // The byte-wise Add cannot wrap for a premultiplied colour: c is at most ca, and the
            // product at most 255 - ca.
            hn::StoreU(hn::Add(c, Mul255(d, inv)), d8, dst + i);
        }
        return;
    }
    // Each 32-byte chunk uses 8 coverage bytes, so the shorter of the two buffers ends the loop
    // and coverage is not read past cov_len.
    const size_t chunks = std::min(len / 32, cov_len / 8);
    const size_t n = chunks * 32;
    const auto ca8 = hn::Set(d8, ca);
    const auto v255 = hn::Set(d8, 255);
    for (size_t i = 0; i < n; i += N) {
        auto m = ExpandCoverage(cov + i / 4);
        // The source alpha is faded by coverage before being subtracted, which gives Lerp255 the
        // pair of weights it needs to stay within 16 bits.
        auto inv = hn::Sub(v255, Mul255(ca8, m));
        auto d = hn::LoadU(d8, dst + i);
        hn::StoreU(Lerp255(c, m, d, inv), d8, dst + i);
    }
}

// Same arithmetic as CompositeSolid, except that the alpha comes from each source pixel and has to
// be spread with AlphaOf.
void CompositeBuffer(uint8_t* dst, size_t dlen, const uint8_t* src, size_t slen, const uint8_t* cov,
                     size_t cov_len) {
    const D8 d8;
    const size_t N = hn::Lanes(d8);
    size_t chunks = std::min(dlen / 32, slen / 32);
    if (cov) chunks = std::min(chunks, cov_len / 8);
    const size_t n = chunks * 32;
    const auto v255 = hn::Set(d8, 255);
    // Tested once outside the loops, where the scalar kernel tests per byte; the uncovered loop
    // then needs one multiplication less per vector.
    if (!cov) {
        for (size_t i = 0; i < n; i += N) {
            auto s = hn::LoadU(d8, src + i);
            auto d = hn::LoadU(d8, dst + i);
            hn::StoreU(hn::Add(s, Mul255(d, hn::Sub(v255, AlphaOf(s)))), d8, dst + i);
        }
        return;
    }
    for (size_t i = 0; i < n; i += N) {
        auto s = hn::LoadU(d8, src + i);
        auto d = hn::LoadU(d8, dst + i);
        auto m = ExpandCoverage(cov + i / 4);
        auto inv = hn::Sub(v255, Mul255(AlphaOf(s), m));
        hn::StoreU(Lerp255(s, m, d, inv), d8, dst + i);
    }
}

// The mask already has one byte per channel byte, so it is loaded in step with the buffer and
// needs no ExpandCoverage.
void ApplyMask(uint8_t* buf, size_t len, const uint8_t* mask) {
    const D8 d8;
    const size_t N = hn::Lanes(d8);
    size_t n = len / 16 * 16;
    for (size_t i = 0; i < n; i += N)
        hn::StoreU(Mul255(hn::LoadU(d8, buf + i), hn::LoadU(d8, mask + i)), d8, buf + i);
}

void ApplyOpacity(uint8_t* buf, size_t len, uint8_t f) {
    const D8 d8;
    const size_t N = hn::Lanes(d8);
    size_t n = len / 16 * 16;
    const auto m = hn::Set(d8, f);
    for (size_t i = 0; i < n; i += N) hn::StoreU(Mul255(hn::LoadU(d8, buf + i), m), d8, buf + i);
}

// Takes its factors from the same tint_bytes as the scalar kernel, so rounding the tint cannot
// differ between levels. Packing them into one 32-bit value repeats R, G, B, A across the vector.
void ApplyTint(uint8_t* buf, size_t len, const Tint& tint) {
    const D8 d8;
    const size_t N = hn::Lanes(d8);
    const size_t n = len / 32 * 32;
    uint8_t t[4];
    tint_bytes(tint, t);
    uint32_t pixel;
    std::memcpy(&pixel, t, 4);
    const auto m = hn::BitCast(d8, hn::Set(D32(), pixel));
    if (tint.mode == TintMode::Multiply) {
        for (size_t i = 0; i < n; i += N) hn::StoreU(Mul255(hn::LoadU(d8, buf + i), m), d8, buf + i);
    } else {
        // The sample's own colour is dropped: its alpha alone scales the tint, as for a glyph or
        // stencil. A sample alpha of 255 gives the tint's bytes unchanged, and 0 gives a clear
        // pixel.
        for (size_t i = 0; i < n; i += N) hn::StoreU(Mul255(AlphaOf(hn::LoadU(d8, buf + i)), m), d8, buf + i);
    }
}

void GradientLookup(uint8_t* dst, size_t len, const float* t, const uint32_t* lut, float scale,
                    uint8_t extend) {
    const DF df;
    const DI di;
    const D32 d32;
    const size_t N = hn::Lanes(df);
    // Groups of 16 pixels divide evenly by 4 or 8 float lanes, so the loop ends exactly on the
    // last group.
    const size_t pixels = len / 64 * 16;
    const auto zero = hn::Zero(df), one = hn::Set(df, 1.0f), half = hn::Set(df, 0.5f),
               two = hn::Set(df, 2.0f);
    const auto vscale = hn::Set(df, scale);
    for (size_t i = 0; i < pixels; i += N) {
        auto v = hn::LoadU(df, t + i);
        if (extend == 0) {
            // NaN is the one value not equal to itself, so this comparison does the job of isnan
            // and replaces it with 0. It has to come before Max and Min, whose result for NaN
            // depends on the target.
            v = hn::IfThenElseZero(hn::Eq(v, v), v);
            v = hn::Min(hn::Max(v, zero), one);
        } else if (extend == 1) {
            auto u = hn::Sub(v, hn::Floor(v));
            // Brings a fraction that rounded up to 1 back to 0, as in the scalar kernel.
            v = hn::Sub(u, hn::Trunc(u));
        } else {
            auto tm1 = hn::Sub(v, one);
            // Follows the scalar formula operation by operation. A fused multiply-add or a
            // reordering could round differently, and a t near a table step would then pick
            // another entry than the scalar level.
            auto r = hn::Abs(hn::Sub(hn::Sub(tm1, hn::Mul(two, hn::Floor(hn::Mul(tm1, half)))), one));
            r = hn::IfThenElseZero(hn::Eq(r, r), r);
            v = hn::Min(hn::Max(r, zero), one);
        }
        auto idx = hn::Mul(v, vscale);
        // Still needed after the cases above, because repeat turns an infinite t into NaN and has
        // no check of its own.
        idx = hn::IfThenElseZero(hn::Eq(idx, idx), idx);
        idx = hn::Min(hn::Max(idx, zero), vscale);
        // Truncates toward zero like the scalar cast. The clamp before it keeps the gathered
        // indices between 0 and `scale`, so a wild t cannot read outside a table that has an entry
        // at `scale`.
        auto ii = hn::ConvertTo(di, idx);
        auto px = hn::GatherIndex(d32, lut, ii);
        hn::StoreU(px, d32, reinterpret_cast<uint32_t*>(dst) + i);
    }
}

template <class D>
HWY_INLINE hn::Vec<D> LerpPx(D d, hn::Vec<D> a, hn::Vec<D> b, hn::Vec<D> f) {
    // The vector form of lerp_px: two channels per 32-bit lane in separate 16-bit fields, with one
    // weight of 0..255 in each lane.
    const auto m = hn::Set(d, 0x00FF00FFu);
    const auto inv = hn::Sub(hn::Set(d, 255u), f);
    const auto rb = hn::And(
        hn::ShiftRight<8>(hn::Add(hn::Add(hn::Mul(hn::And(a, m), inv), hn::Mul(hn::And(b, m), f)), m)), m);
    // AndNot keeps the bytes outside m, which are the upper halves of the two fields. That is the
    // shifted result already in its final place.
    const auto ag = hn::AndNot(m, hn::Add(hn::Add(hn::Mul(hn::And(hn::ShiftRight<8>(a), m), inv),
                                                  hn::Mul(hn::And(hn::ShiftRight<8>(b), m), f)),
                                          m));
    return hn::Or(rb, ag);
}

void BilinearRows4(uint32_t* out, size_t cols, const uint32_t* const row_a[4], const uint32_t* const row_b[4],
                   const uint32_t* xa, const uint32_t* xb, const uint32_t* fx, const uint32_t fy[4]) {
    // Horizontal first: each distinct source row among the eight taps is
    // interpolated across the columns once (an enlarged image shares source
    // rows between output rows), then each output row blends its two source
    // rows; the same three blends per pixel as tap by tap. The taps are fetched
    // with plain loads (hardware gathers are slow on many processors).
    const hn::ScalableTag<uint32_t> d;
    const size_t N = hn::Lanes(d);
    constexpr size_t CH = 64;  // columns per batch (a multiple of every lane count)
    const uint32_t* src[8];
    size_t ia[4], ib[4];
    const size_t ns = distinct_tap_rows(row_a, row_b, src, ia, ib);
    // The plain Load and Store calls below require vector alignment, which these arrays provide;
    // `out` carries no such promise and is written with StoreU.
    alignas(64) uint32_t pa[CH], pb[CH], f[CH];
    alignas(64) uint32_t h[8][CH];
    alignas(64) uint32_t v[4][CH];
    const hn::Full128<uint32_t> d4;
    const hn::Repartition<uint64_t, decltype(d4)> d64;
    for (size_t k0 = 0; k0 < cols; k0 += CH) {
        const size_t n = std::min(CH, cols - k0);
        // Rounds up to whole vectors: 10 columns with 8 lanes give 16. As the lane count divides
        // CH, this stays within the arrays.
        const size_t nv = (n + N - 1) / N * N;  // lanes past n are computed on zeros, never stored
        for (size_t k = 0; k < n; ++k) f[k] = fx[k0 + k];
        // Has to run before the rows are read: the loop over rows refills only the first n
        // entries, so the zeros set here serve for every row of the batch.
        for (size_t k = n; k < nv; ++k) f[k] = pa[k] = pb[k] = 0;
        // When enlarging, this is where the work is saved: four output rows that touch three
        // source rows cost three horizontal passes instead of eight.
        for (size_t s = 0; s < ns; ++s) {
            const uint32_t* row = src[s];
            for (size_t k = 0; k < n; ++k) {
                pa[k] = row[xa[k0 + k]];
                pb[k] = row[xb[k0 + k]];
            }
            for (size_t i = 0; i < nv; i += N)
                hn::Store(LerpPx(d, hn::Load(d, pa + i), hn::Load(d, pb + i), hn::Load(d, f + i)), d,
                          h[s] + i);
        }
        for (int r = 0; r < 4; ++r) {
            // One vertical weight serves a whole output row, so it is spread across the lanes once
            // per row.
            const auto w = hn::Set(d, fy[r]);
            for (size_t i = 0; i < nv; i += N)
                hn::Store(LerpPx(d, hn::Load(d, h[ia[r]] + i), hn::Load(d, h[ib[r]] + i), w), d, v[r] + i);
        }
        // Rows to columns (4 rows a column), four columns at a time.
        size_t k = 0;
        // A 4 × 4 transpose in two steps: pairing 32-bit pixels of neighbouring rows, then pairing
        // the 64-bit halves. For column 0, t0 starts with r0 r1 and t1 with r2 r3, and their lower
        // halves together form the four pixels stored at `o`. It uses 128-bit vectors at both
        // levels, since wider interleaves work within 128-bit blocks.
        for (; k + 4 <= n; k += 4) {
            const auto r0 = hn::Load(d4, v[0] + k), r1 = hn::Load(d4, v[1] + k);
            const auto r2 = hn::Load(d4, v[2] + k), r3 = hn::Load(d4, v[3] + k);
            const auto t0 = hn::BitCast(d64, hn::InterleaveLower(d4, r0, r1));  // c0: r0 r1, c1: r0 r1
            const auto t1 = hn::BitCast(d64, hn::InterleaveLower(d4, r2, r3));  // c0: r2 r3, c1: r2 r3
            const auto t2 = hn::BitCast(d64, hn::InterleaveUpper(d4, r0, r1));  // c2, c3
            const auto t3 = hn::BitCast(d64, hn::InterleaveUpper(d4, r2, r3));
            uint32_t* o = out + 4 * (k0 + k);
            hn::StoreU(hn::BitCast(d4, hn::InterleaveLower(d64, t0, t1)), d4, o);
            hn::StoreU(hn::BitCast(d4, hn::InterleaveUpper(d64, t0, t1)), d4, o + 4);
            hn::StoreU(hn::BitCast(d4, hn::InterleaveLower(d64, t2, t3)), d4, o + 8);
            hn::StoreU(hn::BitCast(d4, hn::InterleaveUpper(d64, t2, t3)), d4, o + 12);
        }
        // The last one to three columns of a batch that is not a multiple of 4: for n = 10 the
        // vector loop does 0 to 7 and this does 8 and 9.
        for (; k < n; ++k)
            for (int r = 0; r < 4; ++r) out[4 * (k0 + k) + r] = v[r][k];
    }
}

// The reverse layout change of the transpose in BilinearRows4: each load is one column, and each
// store is four neighbouring pixels of one row. It takes no row count, so all four row pointers
// must have room for `width` pixels; for fewer rows there is pack_u8.
void PackRows4(uint8_t* const rows[4], uint16_t width, const uint8_t* buf) {
    const hn::Full128<uint32_t> d;
    const hn::Full128<uint64_t> d64;
    size_t x = 0;
    for (; x + 4 <= width; x += 4) {
        const auto* c = reinterpret_cast<const uint32_t*>(buf + 16 * x);
        const auto a = hn::LoadU(d, c), b = hn::LoadU(d, c + 4), e = hn::LoadU(d, c + 8),
                   f = hn::LoadU(d, c + 12);
        const auto t0 = hn::BitCast(d64, hn::InterleaveLower(d, a, b));
        const auto t1 = hn::BitCast(d64, hn::InterleaveLower(d, e, f));
        const auto t2 = hn::BitCast(d64, hn::InterleaveUpper(d, a, b));
        const auto t3 = hn::BitCast(d64, hn::InterleaveUpper(d, e, f));
        hn::StoreU(hn::BitCast(d, hn::InterleaveLower(d64, t0, t1)), d,
                   reinterpret_cast<uint32_t*>(rows[0] + 4 * x));
        hn::StoreU(hn::BitCast(d, hn::InterleaveUpper(d64, t0, t1)), d,
                   reinterpret_cast<uint32_t*>(rows[1] + 4 * x));
        hn::StoreU(hn::BitCast(d, hn::InterleaveLower(d64, t2, t3)), d,
                   reinterpret_cast<uint32_t*>(rows[2] + 4 * x));
        hn::StoreU(hn::BitCast(d, hn::InterleaveUpper(d64, t2, t3)), d,
                   reinterpret_cast<uint32_t*>(rows[3] + 4 * x));
    }
    // Copies the up to three columns left over, pixel by pixel, so that no row is written beyond
    // `width`.
    for (; x < width; ++x)
        for (int r = 0; r < 4; ++r) std::memcpy(rows[r] + 4 * x, buf + 16 * x + 4 * r, 4);
}

}  // namespace HWY_NAMESPACE
}  // namespace vindle::tarnstrip_cpu
// Ends the target-specific code. What follows has to run on any processor, because it is what
// decides which level may be used.
HWY_AFTER_NAMESPACE();
#endif

#if HWY_ONCE
namespace vindle::tarnstrip_cpu {

uint8_t best_level() {
    // Feature detection is costly and the answer never changes: ask once.
    static const uint8_t level = [] {
        const int64_t t = hwy::SupportedTargets();
        // Tested from best to worst, since a processor with AVX2 reports SSE4 as well.
        if (t & HWY_AVX2) return LEVEL_AVX2;
        if (t & HWY_SSE4) return LEVEL_SSE42;
        return LEVEL_SCALAR;
    }();
    return level;
}

// Works because the level constants rise with capability. Asking for 2 where the best is 1 gives
// 1, and an unknown larger number also ends at the best level, so the result is a valid table
// index.
uint8_t effective_level(uint8_t requested) { return std::min<uint8_t>(requested, best_level()); }

namespace {
// Only the addresses are taken here: code compiled for a level runs only on
// a processor that has it.
#define VINDLE_FILL_OPS(ops, NS)                        \
    do {                                                \
        (ops).copy_solid = &NS::CopySolid;              \
        (ops).composite_solid = &NS::CompositeSolid;    \
        (ops).composite_buffer = &NS::CompositeBuffer;  \
        (ops).apply_mask = &NS::ApplyMask;              \
        (ops).apply_opacity = &NS::ApplyOpacity;        \
        (ops).gradient_lookup_u8 = &NS::GradientLookup; \
        (ops).pack_rows4 = &NS::PackRows4;              \
        (ops).bilinear_rows4 = &NS::BilinearRows4;      \
        (ops).apply_tint = &NS::ApplyTint;              \
    } while (0)

// The position in `t` must equal the level stored there, as u8_ops indexes by level. The three
// tables are filled whatever the processor is, and effective_level keeps callers away from those
// it cannot run.
struct Tables {
    U8Ops t[3]{};
    Tables() {
        fill_scalar_ops(&t[0]);
        t[0].level = LEVEL_SCALAR;
        VINDLE_FILL_OPS(t[1], N_SSE4);
        t[1].level = LEVEL_SSE42;
        VINDLE_FILL_OPS(t[2], N_AVX2);
        t[2].level = LEVEL_AVX2;
    }
};
}  // namespace

const U8Ops& u8_ops(uint8_t level) {
    // Built on the first call, once even if several threads arrive together, and not changed
    // afterwards. The returned reference stays valid, so a render context can hold on to it.
    static const Tables tables;
    return tables.t[effective_level(level)];
}

}  // namespace vindle::tarnstrip_cpu
#endif
