// The SSE4.2 and AVX2 forms of the bitmap row kernels (Highway), and the scalar
// forms they must match byte for byte. Integer arithmetic only.

#ifndef HWY_DISABLED_TARGETS
#define HWY_DISABLED_TARGETS (HWY_SSSE3 | HWY_AVX3 | HWY_AVX3_DL)
#endif

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "core/bitmap/operations/simd.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include "core/bitmap/operations/simd.hpp"

HWY_BEFORE_NAMESPACE();
namespace vindle::bitmap::simd {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using DU = hn::ScalableTag<uint32_t>;
using DI = hn::RebindToSigned<DU>;
using VU = hn::Vec<DU>;
using VI = hn::Vec<DI>;

template <int K>
HWY_INLINE VU Byte(VU p) {
    return hn::And(hn::ShiftRight<K>(p), hn::Set(DU(), 0xFFu));
}

HWY_INLINE VU Pack(VU r, VU g, VU b, VU a) {
    return hn::Or(hn::Or(r, hn::ShiftLeft<8>(g)), hn::Or(hn::ShiftLeft<16>(b), hn::ShiftLeft<24>(a)));
}

void BlendRow(const Color* s, Color* d, size_t n, bool transparent) {
    const DU du;
    const size_t N = hn::Lanes(du);
    const auto* sp = reinterpret_cast<const uint32_t*>(s);
    auto* dp = reinterpret_cast<uint32_t*>(d);
    size_t i = 0;
    for (; i + N <= n; i += N) {
        const VU sv = hn::LoadU(du, sp + i), dv = hn::LoadU(du, dp + i);
        const VU inv = hn::Sub(hn::Set(du, 256u), hn::ShiftRight<24>(sv));
        const auto ch = [&](VU sc, VU dc) { return hn::Add(sc, hn::ShiftRight<8>(hn::Mul(dc, inv))); };
        const VU r = ch(Byte<0>(sv), Byte<0>(dv));
        const VU g = ch(Byte<8>(sv), Byte<8>(dv));
        const VU b = ch(Byte<16>(sv), Byte<16>(dv));
        const VU a = transparent ? ch(hn::ShiftRight<24>(sv), hn::ShiftRight<24>(dv)) : hn::Set(du, 255u);
        hn::StoreU(Pack(r, g, b, a), du, dp + i);
    }
    if (i < n) scalar::blend_row(s + i, d + i, n - i, transparent);
}

#if HWY_TARGET == HWY_SSE4 || HWY_TARGET == HWY_AVX2
// The colour transform on 16-bit lanes: every pixel's four channels spread over
// four lanes (InterleaveLower/Upper inside each 128-bit block, so that the pixels'
// alpha words can be spread to them by byte shuffles of the same blocks).
using D8 = hn::ScalableTag<uint8_t>;
using D16 = hn::Repartition<uint16_t, D8>;
using DI16 = hn::Repartition<int16_t, D8>;
using V8 = hn::Vec<D8>;
using V16 = hn::Vec<D16>;
using VI16 = hn::Vec<DI16>;

// The 16-bit lanes of a and b narrowed to bytes, in the order InterleaveLower
// and InterleaveUpper took them apart (each lane is a byte already).
HWY_INLINE V8 PackBytes(V16 a, V16 b) {
#if HWY_TARGET == HWY_AVX2
    return V8{_mm256_packus_epi16(a.raw, b.raw)};
#else
    return V8{_mm_packus_epi16(a.raw, b.raw)};
#endif
}

// (c * t + 32768) >> 16 kept to its low byte, for t = th * 256 + tl below 2^24:
// that byte is bits 8-15 of c * th + ((c * tl) >> 8) + 128, which sums wrapping
// at 16 bits keep.
HWY_INLINE V16 Unmultiply(V16 c, V16 th, V16 tl) {
    const D16 d;
    const V16 low = hn::ShiftRight<8>(hn::Mul(c, tl));
    return hn::ShiftRight<8>(hn::Add(hn::Add(hn::Mul(c, th), low), hn::Set(d, 128)));
}

// clamp(((u * m) >> 8) + offset, 0, 255) of u <= 255. `Wide`: m anywhere in the
// 16-bit range (the product's middle 16 bits hold the shifted product, which fits);
// otherwise every m is in [0, 257] and the product fits 16 bits.
template <bool Wide>
HWY_INLINE V16 TransformLanes(V16 u, V16 m, VI16 offset) {
    const DI16 di;
    V16 shifted;
    if constexpr (Wide) {
        const V16 high = hn::BitCast(D16(), hn::MulHigh(hn::BitCast(di, u), hn::BitCast(di, m)));
        shifted = hn::Or(hn::ShiftLeft<8>(high), hn::ShiftRight<8>(hn::Mul(u, m)));
    } else {
        shifted = hn::ShiftRight<8>(hn::Mul(u, m));
    }
    // A saturated sum clamps as the exact one would.
    const VI16 v = hn::SaturatedAdd(hn::BitCast(di, shifted), offset);
    return hn::BitCast(D16(), hn::Min(hn::Max(v, hn::Zero(di)), hn::Set(di, 255)));
}

// (t * a + 127) / 255 as ((x + (x >> 8)) >> 8) of x = t * a + 128, which is
// x * 257 >> 16.
HWY_INLINE V16 PremultiplyLanes(V16 t, V16 a) {
    const D16 d;
    return hn::MulHigh(hn::Add(hn::Mul(t, a), hn::Set(d, 128)), hn::Set(d, 257));
}

// Byte shuffles of a block of alpha words (bytes 0-1 the unmultiply factor's
// high 16 bits, byte 2 its low 8 bits, byte 3 the new alpha) to the 16-bit
// lanes of the block's pixels `first` and `first + 1`.
struct Spread {
    V8 high, low, alpha;
};
Spread SpreadIndices(int first) {
    const D8 d8;
    HWY_ALIGN uint8_t high[hn::MaxLanes(D8())], low[hn::MaxLanes(D8())], alpha[hn::MaxLanes(D8())];
    for (size_t j = 0; j < hn::MaxLanes(D8()); ++j) {
        const int pixel = first + static_cast<int>(j % 16) / 8, half = static_cast<int>(j % 2);
        high[j] = static_cast<uint8_t>(pixel * 4 + half);
        low[j] = half ? 0x80 : static_cast<uint8_t>(pixel * 4 + 2);
        alpha[j] = half ? 0x80 : static_cast<uint8_t>(pixel * 4 + 3);
    }
    return {hn::Load(d8, high), hn::Load(d8, low), hn::Load(d8, alpha)};
}

// Whether v's alphas are those of `seen`.
HWY_INLINE bool SameAlphas(VU v, VU seen, VU alpha_mask) {
#if HWY_TARGET == HWY_AVX2
    return _mm256_testz_si256(hn::Xor(v, seen).raw, alpha_mask.raw) != 0;
#else
    return _mm_testz_si128(hn::Xor(v, seen).raw, alpha_mask.raw) != 0;
#endif
}

template <bool Wide>
void TransformRows(Color* first, size_t width, size_t height, size_t stride, const uint32_t* words,
                   const swf::ColorTransform& ct, bool transparent) {
    const D8 d8;
    const D16 d16;
    const DI16 di16;
    const hn::Repartition<uint64_t, D8> d64;
    const size_t N = hn::Lanes(DU());
    const auto lanes4 = [&](int16_t r, int16_t g, int16_t b, int16_t a) {
        const uint64_t w = uint64_t{static_cast<uint16_t>(r)} | (uint64_t{static_cast<uint16_t>(g)} << 16) |
                           (uint64_t{static_cast<uint16_t>(b)} << 32) |
                           (uint64_t{static_cast<uint16_t>(a)} << 48);
        return hn::BitCast(d16, hn::Set(d64, w));
    };
    // The alpha lanes transform to 255 whatever they hold, which the
    // premultiplying turns into the word's new alpha exactly.
    const V16 m = lanes4(ct.r_multiply.get(), ct.g_multiply.get(), ct.b_multiply.get(), 0);
    const VI16 offset = hn::BitCast(di16, lanes4(ct.r_add, ct.g_add, ct.b_add, 255));
    const Spread lo = SpreadIndices(0), hi = SpreadIndices(2);
    const V8 zero8 = hn::Zero(d8);
    const VU alpha_mask = hn::Set(DU(), 0xFF000000u);
    for (size_t y = 0; y < height; ++y) {
        auto* pp = reinterpret_cast<uint32_t*>(first + y * stride);
        // The spread alpha words of the last pixels whose alphas were looked
        // up, kept while the alphas repeat (opaque areas, flat fills), and
        // whether any of those alphas is 0 (those pixels stay as they are).
        VU seen = hn::Zero(DU());
        bool any_clear = false;
        V16 th_a = hn::Zero(d16), tl_a = th_a, na_a = th_a, th_b = th_a, tl_b = th_a, na_b = th_a;
        size_t i = 0;
        for (; i + N <= width; i += N) {
            const VU v = hn::LoadU(DU(), pp + i);
            if (i == 0 || !SameAlphas(v, seen, alpha_mask)) {
                const VU a = hn::ShiftRight<24>(v);
                const V8 g8 = hn::BitCast(d8, hn::GatherIndex(DU(), words, hn::BitCast(DI(), a)));
                seen = v;
                any_clear = !hn::AllFalse(DU(), hn::Eq(a, hn::Zero(DU())));
                th_a = hn::BitCast(d16, hn::TableLookupBytes(g8, lo.high));
                tl_a = hn::BitCast(d16, hn::TableLookupBytes(g8, lo.low));
                na_a = hn::BitCast(d16, hn::TableLookupBytes(g8, lo.alpha));
                th_b = hn::BitCast(d16, hn::TableLookupBytes(g8, hi.high));
                tl_b = hn::BitCast(d16, hn::TableLookupBytes(g8, hi.low));
                na_b = hn::BitCast(d16, hn::TableLookupBytes(g8, hi.alpha));
            }
            const V8 v8 = hn::BitCast(d8, v);
            const V16 c_a = hn::BitCast(d16, hn::InterleaveLower(d8, v8, zero8));
            const V16 c_b = hn::BitCast(d16, hn::InterleaveUpper(d8, v8, zero8));
            const V16 r_a =
                PremultiplyLanes(TransformLanes<Wide>(Unmultiply(c_a, th_a, tl_a), m, offset), na_a);
            const V16 r_b =
                PremultiplyLanes(TransformLanes<Wide>(Unmultiply(c_b, th_b, tl_b), m, offset), na_b);
            VU out = hn::BitCast(DU(), PackBytes(r_a, r_b));
            if (any_clear) out = hn::IfThenElse(hn::Eq(hn::And(v, alpha_mask), hn::Zero(DU())), v, out);
            hn::StoreU(out, DU(), pp + i);
        }
        if (i < width) scalar::color_transform_row(first + y * stride + i, width - i, ct, transparent);
    }
}
#endif

void ColorTransformRows(Color* first, size_t width, size_t height, size_t stride, const uint32_t* words,
                        const swf::ColorTransform& ct, bool transparent) {
#if HWY_TARGET == HWY_SSE4 || HWY_TARGET == HWY_AVX2
    const auto narrow = [](swf::Fixed8 m) { return m.get() >= 0 && m.get() <= 257; };
    if (narrow(ct.r_multiply) && narrow(ct.g_multiply) && narrow(ct.b_multiply))
        return TransformRows<false>(first, width, height, stride, words, ct, transparent);
    return TransformRows<true>(first, width, height, stride, words, ct, transparent);
#else
    (void)words;
    for (size_t y = 0; y < height; ++y)
        scalar::color_transform_row(first + y * stride, width, ct, transparent);
#endif
}

// Stores `value` over n words from p: single words up to a whole-vector
// boundary, then aligned vectors, four a step.
HWY_INLINE void FillRun(uint32_t* HWY_RESTRICT p, size_t n, uint32_t value) {
    const DU du;
    const size_t N = hn::Lanes(du);
    size_t i = 0;
    while (i < n && reinterpret_cast<uintptr_t>(p + i) % (N * sizeof(uint32_t)) != 0) p[i++] = value;
    const VU v = hn::Set(du, value);
    for (; i + 4 * N <= n; i += 4 * N) {
        hn::Store(v, du, p + i);
        hn::Store(v, du, p + i + N);
        hn::Store(v, du, p + i + 2 * N);
        hn::Store(v, du, p + i + 3 * N);
    }
    for (; i + N <= n; i += N) hn::Store(v, du, p + i);
    for (; i < n; ++i) p[i] = value;
}

void FillRows(Color* first, size_t width, size_t height, size_t stride, Color value) {
    auto* p = reinterpret_cast<uint32_t*>(first);
    // Rows that meet end to end are one run.
    if (stride == width) return FillRun(p, width * height, value.value);
    for (size_t y = 0; y < height; ++y) FillRun(p + y * stride, width, value.value);
}

uint32_t ThresholdRow(const Color* s, Color* d, size_t n, Op op, uint32_t threshold, uint32_t mask,
                      Color pass, bool copy_source) {
    const DU du;
    const size_t N = hn::Lanes(du);
    const auto* sp = reinterpret_cast<const uint32_t*>(s);
    auto* dp = reinterpret_cast<uint32_t*>(d);
    const VU t = hn::Set(du, threshold & mask), m = hn::Set(du, mask), pv = hn::Set(du, pass.value);
    const VU keep = hn::Set(du, 0xFF00FF00u);
    uint32_t count = 0;
    size_t i = 0;
    for (; i + N <= n; i += N) {
        const VU sv = hn::LoadU(du, sp + i);
        const VU argb = hn::Or(hn::And(sv, keep), hn::Or(hn::ShiftLeft<16>(Byte<0>(sv)), Byte<16>(sv)));
        const VU v = hn::And(argb, m);
        hn::Mask<DU> hit;
        switch (op) {
            case Op::Equals: hit = hn::Eq(v, t); break;
            case Op::NotEquals: hit = hn::Ne(v, t); break;
            case Op::LessThan: hit = hn::Lt(v, t); break;
            case Op::LessThanOrEquals: hit = hn::Not(hn::Gt(v, t)); break;
            case Op::GreaterThan: hit = hn::Gt(v, t); break;
            default: hit = hn::Not(hn::Lt(v, t)); break;
        }
        count += static_cast<uint32_t>(hn::CountTrue(du, hit));
        const VU other = copy_source ? sv : hn::LoadU(du, dp + i);
        hn::StoreU(hn::IfThenElse(hit, pv, other), du, dp + i);
    }
    if (i < n) count += scalar::threshold_row(s + i, d + i, n - i, op, threshold, mask, pass, copy_source);
    return count;
}

}  // namespace HWY_NAMESPACE
}  // namespace vindle::bitmap::simd
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

#include <algorithm>

#include "core/bitmap/operations.hpp"

namespace vindle::bitmap::simd {

HWY_EXPORT(BlendRow);
HWY_EXPORT(ColorTransformRows);
HWY_EXPORT(ThresholdRow);
HWY_EXPORT(FillRows);

namespace {
// Vector forms run only on SSE4.2 or AVX2; anything less takes the scalar form.
bool vector_capable() {
    static const bool ok = (hwy::SupportedTargets() & (HWY_AVX2 | HWY_SSE4)) != 0;
    return ok;
}
}  // namespace

const char* level_name() {
    const int64_t t = hwy::SupportedTargets();
    if (t & HWY_AVX2) return "AVX2";
    if (t & HWY_SSE4) return "SSE4.2";
    return "scalar";
}

void blend_row(const Color* s, Color* d, size_t n, bool transparent_target) {
    if (!vector_capable()) return scalar::blend_row(s, d, n, transparent_target);
    HWY_DYNAMIC_DISPATCH(BlendRow)(s, d, n, transparent_target);
}

void color_transform_row(Color* p, size_t n, const swf::ColorTransform& ct, bool transparent) {
    color_transform_rows(p, n, 1, n, ct, transparent);
}

void color_transform_rows(Color* first, size_t width, size_t height, size_t stride,
                          const swf::ColorTransform& ct, bool transparent) {
    // Below a few hundred pixels the alpha words cost more than they save.
    if (!vector_capable() || width * height < 256) {
        for (size_t y = 0; y < height; ++y)
            scalar::color_transform_row(first + y * stride, width, ct, transparent);
        return;
    }
    // One word per alpha: the unmultiply factor (below 2^24) as its high 16
    // bits and its low 8 bits, and the new alpha in the top byte.
    HWY_ALIGN uint32_t words[256];
    for (uint32_t a = 0; a < 256; ++a) {
        const uint32_t t = UNMULTIPLY_TABLE[a];
        const uint32_t na =
            transparent ? transform_channel(static_cast<uint8_t>(a), ct.a_multiply.get(), ct.a_add) : 255;
        words[a] = (t >> 8) | ((t & 0xFFu) << 16) | (na << 24);
    }
    HWY_DYNAMIC_DISPATCH(ColorTransformRows)(first, width, height, stride, words, ct, transparent);
}

uint32_t threshold_row(const Color* s, Color* d, size_t n, Op op, uint32_t threshold, uint32_t mask,
                       Color pass, bool copy_source) {
    if (!vector_capable()) return scalar::threshold_row(s, d, n, op, threshold, mask, pass, copy_source);
    return HWY_DYNAMIC_DISPATCH(ThresholdRow)(s, d, n, op, threshold, mask, pass, copy_source);
}

void fill_rows(Color* first, size_t width, size_t height, size_t stride, Color value) {
    if (!vector_capable()) return scalar::fill_rows(first, width, height, stride, value);
    HWY_DYNAMIC_DISPATCH(FillRows)(first, width, height, stride, value);
}

namespace scalar {

void blend_row(const Color* s, Color* d, size_t n, bool transparent_target) {
    for (size_t i = 0; i < n; ++i) d[i] = blend_over(s[i], d[i], transparent_target);
}

void color_transform_row(Color* p, size_t n, const swf::ColorTransform& ct, bool transparent) {
    for (size_t i = 0; i < n; ++i) {
        if (p[i].alpha() == 0) continue;
        const Color u = p[i].unmultiplied();
        const uint8_t a = transparent ? transform_channel(u.alpha(), ct.a_multiply.get(), ct.a_add) : 255;
        p[i] = Color::rgba(transform_channel(u.red(), ct.r_multiply.get(), ct.r_add),
                           transform_channel(u.green(), ct.g_multiply.get(), ct.g_add),
                           transform_channel(u.blue(), ct.b_multiply.get(), ct.b_add), 0)
                   .premultiplied_with(a);
    }
}

uint32_t threshold_row(const Color* s, Color* d, size_t n, Op op, uint32_t threshold, uint32_t mask,
                       Color pass, bool copy_source) {
    uint32_t count = 0;
    const uint32_t t = threshold & mask;
    for (size_t i = 0; i < n; ++i) {
        if (threshold_matches(static_cast<ThresholdOperation>(op), s[i].raw_argb() & mask, t)) {
            d[i] = pass;
            ++count;
        } else if (copy_source) {
            d[i] = s[i];
        }
    }
    return count;
}

void fill_rows(Color* first, size_t width, size_t height, size_t stride, Color value) {
    for (size_t y = 0; y < height; ++y) std::fill_n(first + y * stride, width, value);
}

}  // namespace scalar
}  // namespace vindle::bitmap::simd

#endif  // HWY_ONCE
