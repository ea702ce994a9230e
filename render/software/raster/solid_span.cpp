// Solid colour spans of the path drawing layer, compiled once per SIMD level
// with Highway (SSE4.2: four pixels a step; AVX2: eight) and chosen at run time.

#ifndef HWY_DISABLED_TARGETS
#define HWY_DISABLED_TARGETS (HWY_AVX3 | HWY_AVX3_DL | HWY_SSSE3)
#endif
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "render/software/raster/solid_span.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <cstring>

#include "render/software/raster/solid_span.hpp"

#ifndef VINDLE_SOLID_SPAN_ONE
#define VINDLE_SOLID_SPAN_ONE
namespace vindle::render_software::raster {
namespace {
// One pixel by the rasteriser's formula.
inline void blend_one_pixel(uint8_t* p, const uint8_t c[4], uint8_t cover) {
    auto mul = [](unsigned a, unsigned b) {
        const unsigned t = a * b + 128;
        return ((t >> 8) + t) >> 8;
    };
    const unsigned alpha = mul(c[3], cover);
    for (int k = 0; k < 4; ++k) {
        const unsigned s = k == 3 ? alpha : mul(c[k], cover);
        p[k] = static_cast<uint8_t>(p[k] + s - mul(p[k], alpha));
    }
}
}  // namespace
}  // namespace vindle::render_software::raster
#endif

HWY_BEFORE_NAMESPACE();
namespace vindle::render_software::raster {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET == HWY_SSE4 || HWY_TARGET == HWY_AVX2
using D8 = hn::ScalableTag<uint8_t>;
using D16 = hn::RepartitionToWide<D8>;
using V16 = hn::Vec<D16>;

// a × b / 255 as the rasteriser rounds it, on 16-bit lanes (no lane passes 65,535).
HWY_INLINE V16 MultiplyBytes(V16 a, V16 b) {
    const D16 d;
    const V16 t = hn::Add(hn::Mul(a, b), hn::Set(d, 128));
    return hn::ShiftRight<8>(hn::Add(hn::ShiftRight<8>(t), t));
}

// The first n (fewer than four) pixels at p in the low lanes, the others 0.
HWY_INLINE __m128i LoadFewPixels(const uint8_t* p, unsigned n) {
    uint32_t odd = 0;
    if (n & 1) std::memcpy(&odd, p + 4 * (n - 1), 4);
    __m128i v = _mm_cvtsi32_si128(static_cast<int>(odd));
    if (n & 2) v = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), v);
    return v;
}

HWY_INLINE void StoreFewPixels(__m128i v, uint8_t* p, unsigned n) {
    if (n & 2) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
        v = _mm_unpackhi_epi64(v, v);
    }
    if (n & 1) {
        const uint32_t odd = static_cast<uint32_t>(_mm_cvtsi128_si32(v));
        std::memcpy(p + 4 * (n - 1), &odd, 4);
    }
}

// The first n (fewer than a step's) pixels at p as one register, and back:
// plain loads and stores of 16, 8 and 4 bytes, which later loads of the same
// pixels can take from the store queue.
HWY_INLINE hn::Vec<D8> LoadPixels(const uint8_t* p, unsigned n) {
#if HWY_TARGET == HWY_AVX2
    if (n < 4) return hn::Vec<D8>{_mm256_castsi128_si256(LoadFewPixels(p, n))};
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return hn::Vec<D8>{_mm256_inserti128_si256(_mm256_castsi128_si256(lo), LoadFewPixels(p + 16, n - 4), 1)};
#else
    return hn::Vec<D8>{LoadFewPixels(p, n)};
#endif
}

HWY_INLINE void StorePixels(hn::Vec<D8> v, uint8_t* p, unsigned n) {
#if HWY_TARGET == HWY_AVX2
    const __m128i lo = _mm256_castsi256_si128(v.raw);
    if (n < 4) return StoreFewPixels(lo, p, n);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), lo);
    StoreFewPixels(_mm256_extracti128_si256(v.raw, 1), p + 16, n - 4);
#else
    StoreFewPixels(v.raw, p, n);
#endif
}

void BlendSolidSpan(uint8_t* pixels, unsigned len, const uint8_t colour[4], const uint8_t* covers) {
    const D8 d8;
    const D16 d16;
    const hn::Half<D8> dh;
    const hn::Repartition<int16_t, D8> di16;
    const hn::Repartition<uint32_t, D8> d32;
    const hn::Repartition<uint64_t, D8> d64;
    constexpr size_t STEP = hn::MaxLanes(D8()) / 4;  // pixels a step
    uint32_t colour_word;
    std::memcpy(&colour_word, colour, 4);
    const auto solid = hn::BitCast(d8, hn::Set(d32, colour_word));
    const V16 c16 = hn::PromoteTo(d16, hn::LowerHalf(dh, solid));
    // Byte shuffles inside each 128-bit block: each pixel's cover over its four
    // channels; each pixel's covered alpha (16-bit lane 3 of its half) over its
    // four lanes.
    HWY_ALIGN uint8_t spread_bytes[hn::MaxLanes(D8())], alpha_bytes[hn::MaxLanes(D8())];
    for (size_t j = 0; j < hn::MaxLanes(D8()); ++j) {
        spread_bytes[j] = static_cast<uint8_t>(j / 4);
        alpha_bytes[j] = static_cast<uint8_t>((j % 16) / 8 * 8 + 6 + j % 2);
    }
    const auto spread = hn::Load(d8, spread_bytes);
    const auto alphas = hn::Load(d8, alpha_bytes);
    const V16 low_byte = hn::Set(d16, 0xFF);
    auto half = [&](V16 cov, V16 dst) {
        const V16 s = MultiplyBytes(c16, cov);
        const V16 sa = hn::BitCast(d16, hn::TableLookupBytes(hn::BitCast(d8, s), alphas));
        return hn::And(hn::Sub(hn::Add(dst, s), MultiplyBytes(dst, sa)), low_byte);
    };
    // At cover 255 the covered colour is the colour itself (255 × c / 255 rounds
    // to c) for every pixel: the inside of a translucent fill needs only the
    // destination's product.
    const V16 alpha16 = hn::BitCast(d16, hn::TableLookupBytes(hn::BitCast(d8, c16), alphas));
    auto full_half = [&](V16 dst) {
        return hn::And(hn::Sub(hn::Add(dst, c16), MultiplyBytes(dst, alpha16)), low_byte);
    };
    auto full_step = [&](uint8_t* p) {
        const auto px = hn::LoadU(d8, p);
        const V16 lo = full_half(hn::PromoteTo(d16, hn::LowerHalf(dh, px)));
        const V16 hi = full_half(hn::PromoteTo(d16, hn::UpperHalf(dh, px)));
        hn::StoreU(
            hn::Combine(d8, hn::DemoteTo(dh, hn::BitCast(di16, hi)), hn::DemoteTo(dh, hn::BitCast(di16, lo))),
            d8, p);
    };
    const bool opaque = colour[3] == 255;
    // A step over STEP pixels with their covers (every lane its own pixel).
    auto blend_step = [&](const hn::Vec<D8> px, uint64_t cov_word) {
        const auto cov8 = hn::TableLookupBytes(hn::BitCast(d8, hn::Set(d64, cov_word)), spread);
        const V16 lo =
            half(hn::PromoteTo(d16, hn::LowerHalf(dh, cov8)), hn::PromoteTo(d16, hn::LowerHalf(dh, px)));
        const V16 hi =
            half(hn::PromoteTo(d16, hn::UpperHalf(dh, cov8)), hn::PromoteTo(d16, hn::UpperHalf(dh, px)));
        // Every lane is a byte already: the narrowing saturates nothing.
        return hn::Combine(d8, hn::DemoteTo(dh, hn::BitCast(di16, hi)),
                           hn::DemoteTo(dh, hn::BitCast(di16, lo)));
    };
    const unsigned whole = len / STEP * STEP;
    // A span of a step or more that leaves a tail ends with a step over its
    // last STEP pixels, worked out before the loop from the pixels as they
    // are: the pixels it shares with the loop's last step come out the same
    // from both, so it is stored over them afterwards.
    const unsigned last_at = len - STEP;
    hn::Vec<D8> last = hn::Zero(d8);
    if (len > whole && len >= STEP) {
        uint64_t cov_word = 0;
        std::memcpy(&cov_word, covers + last_at, STEP);
        last = blend_step(hn::LoadU(d8, pixels + 4 * size_t{last_at}), cov_word);
    }
    for (unsigned i = 0; i < whole; i += STEP) {
        uint64_t cov_word = 0;
        std::memcpy(&cov_word, covers + i, STEP);
        uint8_t* p = pixels + 4 * size_t{i};
        // The formula leaves pixels of cover 0 as they are and gives an opaque
        // colour itself at cover 255: whole steps of either need no arithmetic.
        if (cov_word == 0) continue;
        if (cov_word == (STEP == 8 ? ~uint64_t{0} : uint64_t{0xFFFFFFFFu})) {
            if (opaque)
                hn::StoreU(solid, d8, p);
            else
                full_step(p);
            continue;
        }
        hn::StoreU(blend_step(hn::LoadU(d8, p), cov_word), d8, p);
    }
    if (len == whole) return;
    if (len >= STEP) {
        hn::StoreU(last, d8, pixels + 4 * size_t{last_at});
        return;
    }
    // Shorter than a step: the pixels are read and written in pieces, lanes
    // past the span having cover 0.
    uint64_t cov_word = 0;
    for (unsigned k = 0; k < len; ++k) cov_word |= uint64_t{covers[k]} << (8 * k);
    StorePixels(blend_step(LoadPixels(pixels, len), cov_word), pixels, len);
}
#else
void BlendSolidSpan(uint8_t* pixels, unsigned len, const uint8_t colour[4], const uint8_t* covers) {
    for (unsigned i = 0; i < len; ++i) blend_one_pixel(pixels + 4 * size_t{i}, colour, covers[i]);
}
#endif

}  // namespace HWY_NAMESPACE
}  // namespace vindle::render_software::raster
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace vindle::render_software::raster {

HWY_EXPORT(BlendSolidSpan);

void blend_solid_span(uint8_t* pixels, unsigned len, const uint8_t colour[4], const uint8_t* covers) {
    HWY_DYNAMIC_DISPATCH(BlendSolidSpan)(pixels, len, colour, covers);
}

SolidSpanBlend solid_span_blend() { return &HWY_DYNAMIC_DISPATCH(BlendSolidSpan); }

}  // namespace vindle::render_software::raster
#endif
