// The row pass of the VP6 inverse transform in Highway lanes, one lane per row,
// over coefficients kept column-major (as the decoder stores them), so that no
// transposition is needed on the way in and its results are stored as whole
// vectors for the scalar column pass to read. Every lane runs the scalar
// reference's integer operations (wrapping 32-bit products, arithmetic shifts,
// the 16-bit wrap of the DC sums), so every target gives the same results.

#include "video/vp6/vp56_decoder.hpp"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "video/vp6/idct.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace vindle::vp6 {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using D = hn::CappedTag<int32_t, 8>;
using V = hn::Vec<D>;

// (c * v) wrapped to 32 bits, then shifted right arithmetically by 16.
HWY_INLINE V M(D d, int32_t c, V v) {
    const hn::RebindToUnsigned<D> du;
    const auto p = hn::Mul(hn::BitCast(du, hn::Set(d, c)), hn::BitCast(du, v));
    return hn::ShiftRight<16>(hn::BitCast(d, p));
}

// The low 16 bits, sign-extended.
HWY_INLINE V Wrap16(D d, V v) {
    const hn::RebindToUnsigned<D> du;
    return hn::ShiftRight<16>(hn::BitCast(d, hn::ShiftLeft<16>(hn::BitCast(du, v))));
}

// One pass over eight input vectors s[0..7]; outputs o[0..7].
template <int SHIFT, bool WRAP_SUM>
HWY_INLINE void Pass(D d, const V* s, V* o, int32_t bias) {
    constexpr int32_t C1 = 64277, C2 = 60547, C3 = 54491, C4 = 46341, C5 = 36410, C6 = 25080, C7 = 12785;
    const V A = hn::Add(M(d, C1, s[1]), M(d, C7, s[7]));
    const V B = hn::Sub(M(d, C7, s[1]), M(d, C1, s[7]));
    const V C = hn::Add(M(d, C3, s[3]), M(d, C5, s[5]));
    const V Dv = hn::Sub(M(d, C3, s[5]), M(d, C5, s[3]));
    const V A1 = M(d, C4, hn::Sub(A, C));
    const V B1 = M(d, C4, hn::Sub(B, Dv));
    const V Cs = hn::Add(A, C), Ds = hn::Add(B, Dv);
    V sum = hn::Add(s[0], s[4]), dif = hn::Sub(s[0], s[4]);
    if (WRAP_SUM) {
        sum = Wrap16(d, sum);
        dif = Wrap16(d, dif);
    }
    const V vb = hn::Set(d, bias);
    const V E = hn::Add(M(d, C4, sum), vb);
    const V F = hn::Add(M(d, C4, dif), vb);
    const V G = hn::Add(M(d, C2, s[2]), M(d, C6, s[6]));
    const V H = hn::Sub(M(d, C6, s[2]), M(d, C2, s[6]));
    const V E1 = hn::Sub(E, G), Gs = hn::Add(E, G), A2 = hn::Add(F, A1), F1 = hn::Sub(F, A1);
    const V B2 = hn::Sub(B1, H), Hs = hn::Add(B1, H);
    o[0] = hn::ShiftRight<SHIFT>(hn::Add(Gs, Cs));
    o[7] = hn::ShiftRight<SHIFT>(hn::Sub(Gs, Cs));
    o[1] = hn::ShiftRight<SHIFT>(hn::Add(A2, Hs));
    o[2] = hn::ShiftRight<SHIFT>(hn::Sub(A2, Hs));
    o[3] = hn::ShiftRight<SHIFT>(hn::Add(E1, Ds));
    o[4] = hn::ShiftRight<SHIFT>(hn::Sub(E1, Ds));
    o[5] = hn::ShiftRight<SHIFT>(hn::Add(F1, B2));
    o[6] = hn::ShiftRight<SHIFT>(hn::Sub(F1, B2));
}

// The row pass over coefficients stored column-major (`coeffs_t[k * 8 + r]`
// is coefficient k of row r), one lane per row: `rows_t[j * 8 + r]` is output
// j of row r.
void IdctRowsT(const int16_t* coeffs_t, int32_t* rows_t) {
    const D d;
    const size_t n = hn::Lanes(d);
    const hn::Rebind<int16_t, D> d16;
    for (size_t r0 = 0; r0 < 8; r0 += n) {
        V s[8], o[8];
        for (size_t k = 0; k < 8; ++k) s[k] = hn::PromoteTo(d, hn::LoadU(d16, coeffs_t + k * 8 + r0));
        Pass<0, true>(d, s, o, 0);
        for (size_t j = 0; j < 8; ++j) hn::StoreU(o[j], d, rows_t + j * 8 + r0);
    }
}

// The whole transform of a column-major block where vectors hold eight lanes:
// the row pass as above, an in-register transposition of its eight result
// vectors (lane r of vector j becomes lane j of vector r), then the column pass
// one lane per column, stored row-major with the 16-bit wrap. Gives false,
// touching nothing, on targets of fewer lanes.
bool IdctFull(int16_t* block) {
#if HWY_TARGET == HWY_SCALAR
    (void)block;
    return false;
#else
    const D d;
    if (hn::Lanes(d) != 8) return false;
    const hn::Rebind<int16_t, D> d16;
    const hn::Repartition<uint64_t, D> d64;
    V s[8], o[8];
#pragma GCC unroll 8
    for (size_t k = 0; k < 8; ++k) s[k] = hn::PromoteTo(d, hn::LoadU(d16, block + k * 8));
    Pass<0, true>(d, s, o, 0);
    // 32-bit pairs within each 128-bit half, then 64-bit pairs, then halves.
    V a[8], b[8];
#pragma GCC unroll 8
    for (size_t i = 0; i < 4; ++i) {
        a[2 * i] = hn::InterleaveLower(d, o[2 * i], o[2 * i + 1]);
        a[2 * i + 1] = hn::InterleaveUpper(d, o[2 * i], o[2 * i + 1]);
    }
    auto lo64 = [&](V x, V y) {
        return hn::BitCast(d, hn::InterleaveLower(d64, hn::BitCast(d64, x), hn::BitCast(d64, y)));
    };
    auto hi64 = [&](V x, V y) {
        return hn::BitCast(d, hn::InterleaveUpper(d64, hn::BitCast(d64, x), hn::BitCast(d64, y)));
    };
#pragma GCC unroll 8
    for (size_t g = 0; g < 2; ++g) {                      // g = 0: vectors 0..3, g = 1: vectors 4..7
        b[4 * g + 0] = lo64(a[4 * g + 0], a[4 * g + 2]);  // rows 0 | 4
        b[4 * g + 1] = hi64(a[4 * g + 0], a[4 * g + 2]);  // rows 1 | 5
        b[4 * g + 2] = lo64(a[4 * g + 1], a[4 * g + 3]);  // rows 2 | 6
        b[4 * g + 3] = hi64(a[4 * g + 1], a[4 * g + 3]);  // rows 3 | 7
    }
    V t[8];
#pragma GCC unroll 8
    for (size_t r = 0; r < 4; ++r) {
        t[r] = hn::ConcatLowerLower(d, b[4 + r], b[r]);
        t[r + 4] = hn::ConcatUpperUpper(d, b[4 + r], b[r]);
    }
    Pass<4, false>(d, t, o, 8);
#pragma GCC unroll 8
    for (size_t k = 0; k < 8; ++k) hn::StoreU(hn::DemoteTo(d16, Wrap16(d, o[k])), d16, block + k * 8);
    return true;
#endif
}

}  // namespace HWY_NAMESPACE
}  // namespace vindle::vp6
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace vindle::vp6 {
HWY_EXPORT(IdctRowsT);
HWY_EXPORT(IdctFull);
bool vp_idct_full(int16_t block[64]) { return HWY_DYNAMIC_DISPATCH(IdctFull)(block); }
void vp_idct_rows_t(const int16_t coeffs_t[64], int32_t rows_t[64]) {
    HWY_DYNAMIC_DISPATCH(IdctRowsT)(coeffs_t, rows_t);
}
}  // namespace vindle::vp6
#endif
