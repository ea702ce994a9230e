// The SSE4.2 and AVX2 levels of the high-precision kernel, compiled once per
// level with Highway. A column of 16 floats is four 4-lane or two 8-lane
// registers; every 128-bit block holds one pixel.

#ifndef HWY_DISABLED_TARGETS
#define HWY_DISABLED_TARGETS (HWY_AVX3 | HWY_AVX3_DL | HWY_SSSE3)
#endif
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "render/vector-rasterizer/f32_kernel_simd.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <algorithm>

#include "base/fatal.hpp"
#include "render/vector-rasterizer/f32_kernel.hpp"
#include "render/vector-rasterizer/kernels.hpp"

#if HWY_TARGET == HWY_SSE4 || HWY_TARGET == HWY_AVX2
HWY_BEFORE_NAMESPACE();
namespace vindle::tarnstrip_cpu {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using DF = hn::ScalableTag<float>;
using VF = hn::Vec<DF>;

// a·b + c for the source-over loops: a fused multiply-add (one rounding) on
// AVX2; a multiply, then an add, on SSE4.2.
HWY_INLINE VF SourceOverMulAdd(VF a, VF b, VF c) {
#if HWY_TARGET == HWY_AVX2
    return hn::MulAdd(a, b, c);
#else
    return hn::Add(hn::Mul(a, b), c);
#endif
}

using D4 = hn::Full128<float>;
using V4 = hn::Vec<D4>;

// The coverage factors of one column's four pixels, one a lane: each byte
// times COVERAGE_SCALE, as the portable level computes it.
HWY_INLINE V4 ColumnCoverage(const uint8_t* cov) {
    const D4 d4;
    const hn::Full128<int32_t> di;
    const hn::Simd<uint8_t, 4, 0> d8;
    return hn::Mul(hn::ConvertTo(d4, hn::PromoteTo(di, hn::LoadU(d8, cov))), hn::Set(d4, COVERAGE_SCALE));
}

// The registers of one column (16 / Lanes of them), each pixel's factor over
// its four lanes.
constexpr size_t REGISTERS_A_COLUMN = 16 / hn::MaxLanes(DF());

#if HWY_TARGET == HWY_AVX2
HWY_INLINE void SpreadCoverage(V4 k, VF out[REGISTERS_A_COLUMN]) {
    const DF d;
    const hn::RebindToSigned<DF> di;
    const VF kk = hn::ZeroExtendVector(d, k);
    const auto low = hn::ShiftRight<2>(hn::Iota(di, 0));  // 0 0 0 0 1 1 1 1
    out[0] = hn::TableLookupLanes(kk, hn::IndicesFromVec(d, low));
    out[1] = hn::TableLookupLanes(kk, hn::IndicesFromVec(d, hn::Add(low, hn::Set(di, 2))));
}
#else
HWY_INLINE void SpreadCoverage(V4 k, VF out[REGISTERS_A_COLUMN]) {
    out[0] = hn::Broadcast<0>(k);
    out[1] = hn::Broadcast<1>(k);
    out[2] = hn::Broadcast<2>(k);
    out[3] = hn::Broadcast<3>(k);
}
#endif

VINDLE_KERNEL_ENTRY void CopySolidF32(float* dst, size_t len, const float c[4]) {
    const DF d;
    const VF v = hn::LoadDup128(d, c);
    const size_t n = len / 16 * 16;
    for (size_t i = 0; i < n; i += hn::Lanes(d)) hn::StoreU(v, d, dst + i);
}

// Source-over of a solid colour onto dst's columns, or (kOver) onto columns
// that all hold the pixel `under`, which are then not read.
template <bool kOver>
HWY_INLINE void CompositeSolidOnto(float* dst, size_t len, const float* under, const float c[4],
                                   const uint8_t* cov, size_t cov_len) {
    const DF d;
    const size_t N = hn::Lanes(d);
    const VF color = hn::LoadDup128(d, c);
    const VF below = kOver ? hn::LoadDup128(d, under) : hn::Zero(d);
    auto load = [&](const float* p) HWY_ATTR { return kOver ? below : hn::LoadU(d, p); };
    size_t cols = len / 16;
    if (cov == nullptr) {
        const VF inv = hn::Set(d, 1.0f - c[3]);
#if HWY_TARGET == HWY_SSE4
        // A column (four registers) an iteration: at a register an iteration,
        // the loop's own instructions were nearly as many as the blend's.
        for (size_t i = 0; i < cols * 16; i += 16) {
#pragma GCC unroll 4
            for (size_t j = 0; j < 16; j += N)
                hn::StoreU(SourceOverMulAdd(load(dst + i + j), inv, color), d, dst + i + j);
        }
#else
        for (size_t i = 0; i < cols * 16; i += N)
            hn::StoreU(SourceOverMulAdd(load(dst + i), inv, color), d, dst + i);
#endif
        return;
    }
    if (cov_len % 4 != 0) vindle::fatal("a coverage slice must hold whole columns");
    cols = std::min(cols, cov_len / 4);
    const VF one = hn::Set(d, 1.0f), alpha = hn::Set(d, c[3]);
    for (size_t col = 0; col < cols; ++col) {
        VF ks[REGISTERS_A_COLUMN];
        SpreadCoverage(ColumnCoverage(cov + 4 * col), ks);
        // Unrolled, so that the column's factors stay in registers (left as a
        // loop, they went through the stack at SSE4.2).
#pragma GCC unroll 4
        for (size_t j = 0; j < REGISTERS_A_COLUMN; ++j) {
            float* p = dst + 16 * col + j * N;
            const VF k = ks[j];
            const VF inv = hn::Sub(one, hn::Mul(k, alpha));
            hn::StoreU(SourceOverMulAdd(load(p), inv, hn::Mul(k, color)), d, p);
        }
    }
}

VINDLE_KERNEL_ENTRY void CompositeSolidF32(float* dst, size_t len, const float c[4], const uint8_t* cov,
                                           size_t cov_len) {
    CompositeSolidOnto<false>(dst, len, nullptr, c, cov, cov_len);
}

VINDLE_KERNEL_ENTRY void CompositeSolidOverF32(float* dst, size_t len, const float under[4], const float c[4],
                                               const uint8_t* cov, size_t cov_len) {
    CompositeSolidOnto<true>(dst, len, under, c, cov, cov_len);
}

VINDLE_KERNEL_ENTRY void CompositeBufferF32(float* dst, size_t dlen, const float* src, size_t slen,
                                            const uint8_t* cov, size_t cov_len) {
    const DF d;
    const size_t N = hn::Lanes(d);
    const VF one = hn::Set(d, 1.0f);
    size_t cols = std::min(dlen, slen) / 16;
    if (cov == nullptr) {
        for (size_t i = 0; i < cols * 16; i += N) {
            const VF s = hn::LoadU(d, src + i);
            const VF inv = hn::Sub(one, hn::Broadcast<3>(s));
            hn::StoreU(SourceOverMulAdd(hn::LoadU(d, dst + i), inv, s), d, dst + i);
        }
        return;
    }
    if (cov_len % 4 != 0) vindle::fatal("a coverage slice must hold whole columns");
    cols = std::min(cols, cov_len / 4);
    for (size_t col = 0; col < cols; ++col) {
        VF ks[REGISTERS_A_COLUMN];
        SpreadCoverage(ColumnCoverage(cov + 4 * col), ks);
        // Unrolled, so that the column's factors stay in registers (left as a
        // loop, they went through the stack at SSE4.2).
#pragma GCC unroll 4
        for (size_t j = 0; j < REGISTERS_A_COLUMN; ++j) {
            const size_t i = 16 * col + j * N;
            const VF s = hn::LoadU(d, src + i);
            const VF k = ks[j];
            const VF inv = hn::Sub(one, hn::Mul(k, hn::Broadcast<3>(s)));
            hn::StoreU(SourceOverMulAdd(hn::LoadU(d, dst + i), inv, hn::Mul(k, s)), d, dst + i);
        }
    }
}

VINDLE_KERNEL_ENTRY void ApplyMaskF32(float* dst, size_t len, const float* f, size_t flen) {
    const DF d;
    const size_t n = std::min(len, flen) / 16 * 16;
    for (size_t i = 0; i < n; i += hn::Lanes(d))
        hn::StoreU(hn::Mul(hn::LoadU(d, dst + i), hn::LoadU(d, f + i)), d, dst + i);
}

// One pixel a 128-bit register: byte / 255 (a true division) in.
VINDLE_KERNEL_ENTRY void UnpackF32(const uint8_t* const rows[4], int nrows, uint16_t width, float* buf) {
    const D4 d4;
    const hn::Full128<int32_t> di;
    const hn::Simd<uint8_t, 4, 0> d8;
    const V4 max = hn::Set(d4, 255.0f);
    for (int r = 0; r < nrows && r < 4; ++r) {
        const uint8_t* row = rows[r];
        float* out = buf + 4 * r;
        for (size_t x = 0; x < width; ++x)
            hn::StoreU(hn::Div(hn::ConvertTo(d4, hn::PromoteTo(di, hn::LoadU(d8, row + 4 * x))), max), d4,
                       out + 16 * x);
    }
}

// v * 255 + 0.5, at most 255 (minps answers its second operand, the NaN, for
// a NaN), truncated; the saturating packs after it then take every negative
// value, and the conversion's answer for a NaN (the most negative integer), to
// 0: the bytes of the portable level.
HWY_INLINE hn::Vec<hn::Full128<int32_t>> PackedPixel(const float* p) {
    const __m128 scale = _mm_set1_ps(255.0f);
    const __m128 t = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(p), scale), _mm_set1_ps(0.5f));
    return hn::Vec<hn::Full128<int32_t>>{_mm_cvttps_epi32(_mm_min_ps(scale, t))};
}

// Four columns at a time: each row's four pixels go out in one 16-byte store.
VINDLE_KERNEL_ENTRY void PackF32(uint8_t* const rows[4], int nrows, uint16_t width, const float* buf) {
    const hn::Full128<int16_t> d16;
    const hn::Simd<uint8_t, 4, 0> d8;
    const int n = std::min(nrows, 4);
    size_t x = 0;
#if HWY_TARGET == HWY_AVX2
    // Two rows a register: the packs keep 128-bit halves apart, so the low half
    // ends up holding the upper row's four pixels and the high half the lower row's.
    if (n == 4) {
        const __m256 scale = _mm256_set1_ps(255.0f), half = _mm256_set1_ps(0.5f);
        auto pixels = [&](const float* p) {
            const __m256 t = _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(p), scale), half);
            return _mm256_cvttps_epi32(_mm256_min_ps(scale, t));
        };
        for (; x + 4 <= width; x += 4) {
            const float* col = buf + 16 * x;
            for (int r = 0; r < 4; r += 2) {
                const __m256i a = _mm256_packs_epi32(pixels(col + 4 * r), pixels(col + 16 + 4 * r));
                const __m256i b = _mm256_packs_epi32(pixels(col + 32 + 4 * r), pixels(col + 48 + 4 * r));
                const __m256i bytes = _mm256_packus_epi16(a, b);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(rows[r] + 4 * x), _mm256_castsi256_si128(bytes));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(rows[r + 1] + 4 * x),
                                 _mm256_extracti128_si256(bytes, 1));
            }
        }
    }
#endif
    for (; x + 4 <= width; x += 4) {
        const float* col = buf + 16 * x;
        for (int r = 0; r < n; ++r) {
            const auto a = hn::ReorderDemote2To(d16, PackedPixel(col + 4 * r), PackedPixel(col + 16 + 4 * r));
            const auto b =
                hn::ReorderDemote2To(d16, PackedPixel(col + 32 + 4 * r), PackedPixel(col + 48 + 4 * r));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(rows[r] + 4 * x), _mm_packus_epi16(a.raw, b.raw));
        }
    }
    for (; x < width; ++x)
        for (int r = 0; r < n; ++r)
            hn::StoreU(hn::DemoteTo(d8, PackedPixel(buf + 16 * x + 4 * r)), d8, rows[r] + 4 * x);
}

}  // namespace HWY_NAMESPACE
}  // namespace vindle::tarnstrip_cpu
HWY_AFTER_NAMESPACE();
#endif

#if HWY_ONCE

namespace vindle::tarnstrip_cpu {

namespace {

#define VINDLE_FILL_F32_OPS(ops, NS)                             \
    do {                                                         \
        (ops).copy_solid = &NS::CopySolidF32;                    \
        (ops).composite_solid = &NS::CompositeSolidF32;          \
        (ops).composite_solid_over = &NS::CompositeSolidOverF32; \
        (ops).composite_buffer = &NS::CompositeBufferF32;        \
        (ops).apply_mask = &NS::ApplyMaskF32;                    \
        (ops).unpack = &NS::UnpackF32;                           \
        (ops).pack = &NS::PackF32;                               \
    } while (0)

struct F32Tables {
    F32Ops t[3]{};
    F32Tables() {
        fill_portable_f32_ops(&t[0]);
        VINDLE_FILL_F32_OPS(t[1], N_SSE4);
        t[1].level = LEVEL_SSE42;
        VINDLE_FILL_F32_OPS(t[2], N_AVX2);
        t[2].level = LEVEL_AVX2;
    }
};

}  // namespace

const F32Ops& f32_ops(uint8_t level) {
    static const F32Tables tables;
    const auto& ops = tables.t[effective_level(level)];
    return ops;
}

}  // namespace vindle::tarnstrip_cpu
#endif
