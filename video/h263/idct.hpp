#pragma once
// The 8 x 8 inverse transform of a fully coded block added to its prediction,
// in SIMD lanes chosen at run time. Every lane computes the same products and
// sums in the same order as the scalar reconstruction, so each target gives
// the same bytes.

#include <cstddef>
#include <cstdint>

namespace vindle::h263 {

// T[u][k] = C(u) cos((2k + 1) u pi / 16) in single precision (row u: the basis
// function of coefficient u over the eight outputs).
struct CosTable {
    alignas(32) float t[8][8];
    CosTable();
};
extern const CosTable COS;

// Adds the residual of a block of row-major coefficients (`values[v * 8 + u]`)
// to the 8 x 8 samples at `p` (rows `stride` apart). `row_masks[v]` has bit u
// set for every coefficient of row v that may be non-zero; the others must be
// zero. Residuals are the transform scaled by 1/4, rounded half away from zero
// and clamped to -256..255; the sums are clamped to 0..255.
void idct_add_full(const float* values, const uint8_t* row_masks, uint8_t* p, size_t stride);

}  // namespace vindle::h263
