// The full-block inverse transform in Highway lanes (see idct.hpp).

#include "video/h263/idct.hpp"

#include <cmath>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "video/h263/idct.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace vindle::h263 {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Rows first: tmp[v] = sum over u (ascending) of c[v][u] * T[u], an eight-wide
// row per coefficient row. Then output row r = sum over v (ascending) of
// tmp[v] * T[v][r]. Products and sums are separate operations (no fused
// multiply-add), as in the scalar path. Rows and coefficients known to be zero
// are skipped: adding a zero product never changes a sum that starts at +0.
void IdctAddFull(const float* values, const uint8_t* row_masks, uint8_t* p, size_t stride) {
    const hn::CappedTag<float, 8> d;
    const hn::Rebind<int32_t, decltype(d)> di;
    const hn::Rebind<uint8_t, decltype(d)> d8;
    const size_t n = hn::Lanes(d);
    const float* cos = &COS.t[0][0];

    const auto quarter = hn::Set(d, 0.25f);
    const auto lo_lim = hn::Set(d, -256.0f), hi_lim = hn::Set(d, 255.0f);
    const auto half = hn::Set(d, 0.5f), neg_half = hn::Set(d, -0.5f);
    for (size_t c = 0; c < 8; c += n) {
        // Each coefficient row's transform is used as soon as it is made: the
        // column sums take it in ascending row order, as they would from memory.
        hn::Vec<decltype(d)> acc[8];
#pragma GCC unroll 8
        for (size_t row = 0; row < 8; ++row) acc[row] = hn::Zero(d);
        for (unsigned v = 0; v < 8; ++v) {
            const unsigned mask = row_masks[v];
            if (mask == 0) continue;
            auto tmp = hn::Zero(d);
            for (unsigned m = mask; m != 0; m &= m - 1) {
                const unsigned u = static_cast<unsigned>(__builtin_ctz(m));
                tmp = hn::Add(tmp, hn::Mul(hn::Set(d, values[v * 8 + u]), hn::Load(d, cos + u * 8 + c)));
            }
#pragma GCC unroll 8
            for (size_t row = 0; row < 8; ++row)
                acc[row] = hn::Add(acc[row], hn::Mul(tmp, hn::Set(d, cos[v * 8 + row])));
        }
#pragma GCC unroll 8
        for (size_t row = 0; row < 8; ++row) {
            uint8_t* dst = p + row * stride + c;
            // Nearest integer, halves away from zero, of the clamped quarter.
            const auto x = hn::Min(hn::Max(hn::Mul(acc[row], quarter), lo_lim), hi_lim);
            auto t = hn::ConvertTo(di, x);  // toward zero
            const auto frac = hn::Sub(x, hn::ConvertTo(d, t));
            t = hn::Sub(t, hn::VecFromMask(di, hn::RebindMask(di, hn::Ge(frac, half))));
            t = hn::Add(t, hn::VecFromMask(di, hn::RebindMask(di, hn::Le(frac, neg_half))));
            const auto sum = hn::Add(hn::PromoteTo(di, hn::LoadU(d8, dst)), t);
            // The sum lies in -256..510: the demotion's saturation clamps it.
            hn::StoreU(hn::DemoteTo(d8, sum), d8, dst);
        }
    }
}

}  // namespace HWY_NAMESPACE
}  // namespace vindle::h263
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace vindle::h263 {

CosTable::CosTable() {
    const double pi = 3.14159265358979323846;
    for (int u = 0; u < 8; ++u)
        for (int k = 0; k < 8; ++k) {
            const float c = u == 0 ? static_cast<float>(1.0 / std::sqrt(2.0)) : 1.0f;
            t[u][k] = c * static_cast<float>(std::cos((2 * k + 1) * u * pi / 16.0));
        }
}
const CosTable COS;

HWY_EXPORT(IdctAddFull);

void idct_add_full(const float* values, const uint8_t* row_masks, uint8_t* p, size_t stride) {
    HWY_DYNAMIC_DISPATCH(IdctAddFull)(values, row_masks, p, stride);
}

}  // namespace vindle::h263
#endif
