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

// The coverage factors of the pixels of one register, each over its 4 lanes.
HWY_INLINE VF CoverageFactors(const uint8_t* cov) {
    const DF d;
    HWY_ALIGN float k[8];
    const size_t pixels = hn::Lanes(d) / 4;
    for (size_t p = 0; p < pixels; ++p) {
        const float f = static_cast<float>(cov[p]) * COVERAGE_SCALE;
        for (size_t q = 0; q < 4; ++q) k[4 * p + q] = f;
    }
    return hn::Load(d, k);
}

void CopySolidF32(float* dst, size_t len, const float c[4]) {
    const DF d;
    const VF v = hn::LoadDup128(d, c);
    const size_t n = len / 16 * 16;
    for (size_t i = 0; i < n; i += hn::Lanes(d)) hn::StoreU(v, d, dst + i);
}

void CompositeSolidF32(float* dst, size_t len, const float c[4], const uint8_t* cov, size_t cov_len) {
    const DF d;
    const size_t N = hn::Lanes(d);
    const VF color = hn::LoadDup128(d, c);
    size_t cols = len / 16;
    if (cov == nullptr) {
        const VF inv = hn::Set(d, 1.0f - c[3]);
        for (size_t i = 0; i < cols * 16; i += N)
            hn::StoreU(SourceOverMulAdd(hn::LoadU(d, dst + i), inv, color), d, dst + i);
        return;
    }
    if (cov_len % 4 != 0) vindle::fatal("a coverage slice must hold whole columns");
    cols = std::min(cols, cov_len / 4);
    const VF one = hn::Set(d, 1.0f), alpha = hn::Set(d, c[3]);
    for (size_t i = 0; i < cols * 16; i += N) {
        const VF k = CoverageFactors(cov + i / 4);
        const VF inv = hn::Sub(one, hn::Mul(k, alpha));
        hn::StoreU(SourceOverMulAdd(hn::LoadU(d, dst + i), inv, hn::Mul(k, color)), d, dst + i);
    }
}

void CompositeBufferF32(float* dst, size_t dlen, const float* src, size_t slen, const uint8_t* cov,
                        size_t cov_len) {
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
    for (size_t i = 0; i < cols * 16; i += N) {
        const VF s = hn::LoadU(d, src + i);
        const VF k = CoverageFactors(cov + i / 4);
        const VF inv = hn::Sub(one, hn::Mul(k, hn::Broadcast<3>(s)));
        hn::StoreU(SourceOverMulAdd(hn::LoadU(d, dst + i), inv, hn::Mul(k, s)), d, dst + i);
    }
}

void ApplyMaskF32(float* dst, size_t len, const float* f, size_t flen) {
    const DF d;
    const size_t n = std::min(len, flen) / 16 * 16;
    for (size_t i = 0; i < n; i += hn::Lanes(d))
        hn::StoreU(hn::Mul(hn::LoadU(d, dst + i), hn::LoadU(d, f + i)), d, dst + i);
}

}  // namespace HWY_NAMESPACE
}  // namespace vindle::tarnstrip_cpu
HWY_AFTER_NAMESPACE();
#endif

#if HWY_ONCE

namespace vindle::tarnstrip_cpu {

namespace {

#define VINDLE_FILL_F32_OPS(ops, NS)                      \
    do {                                                  \
        (ops).copy_solid = &NS::CopySolidF32;             \
        (ops).composite_solid = &NS::CompositeSolidF32;   \
        (ops).composite_buffer = &NS::CompositeBufferF32; \
        (ops).apply_mask = &NS::ApplyMaskF32;             \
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
