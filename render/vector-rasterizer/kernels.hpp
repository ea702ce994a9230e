#pragma once
// The 8-bit compositing kernels over column buffers (16 bytes per column:
// 4 pixels of R, G, B, A premultiplied, top row first).
//
// The hot operations exist once per SIMD level (0 scalar, 1 SSE4.2, 2 AVX2)
// and are reached through a table chosen once per render context. All levels
// give the same bytes.

#include <cstddef>
#include <cstdint>
#include <span>

#include "render/vector-rasterizer/paint.hpp"

namespace vindle::tarnstrip_cpu {

inline constexpr uint8_t LEVEL_SCALAR = 0, LEVEL_SSE42 = 1, LEVEL_AVX2 = 2;

inline uint8_t mul255(uint32_t a, uint32_t b) { return static_cast<uint8_t>((a * b + 255) >> 8); }

struct U8Ops {
    uint8_t level;
    // Every pixel becomes `color` (packed, R low). len: bytes, whole pixels.
    void (*copy_solid)(uint8_t* dst, size_t len, uint32_t color);
    // Source-over of a colour, with optional coverage (nullptr: none).
    void (*composite_solid)(uint8_t* dst, size_t len, uint32_t color, const uint8_t* cov, size_t cov_len);
    // Source-over of a buffer of the same layout, with optional coverage.
    void (*composite_buffer)(uint8_t* dst, size_t dlen, const uint8_t* src, size_t slen, const uint8_t* cov,
                             size_t cov_len);
    // Every byte v becomes mul255(v, m), m from 16 mask bytes per column (or one repeated value).
    void (*apply_mask)(uint8_t* buf, size_t len, const uint8_t* mask16_per_column);
    void (*apply_opacity)(uint8_t* buf, size_t len, uint8_t factor);
    // Gradient lookup: 16 t values per 64 bytes, pad/repeat/reflect, truncating index.
    void (*gradient_lookup_u8)(uint8_t* dst, size_t len, const float* t, const uint32_t* lut, float scale,
                               uint8_t extend);
    // Bilinear samples of `cols` columns whose 4 rows read the pixmap rows row_a (upper
    // taps) and row_b (lower taps) with vertical weights fy; column k reads
    // columns xa[k] and xb[k] with horizontal weight fx[k]. Every channel is
    // (p·(255 − f) + q·f + 255) >> 8, horizontally then vertically.
    void (*bilinear_rows4)(uint32_t* out, size_t cols, const uint32_t* const row_a[4],
                           const uint32_t* const row_b[4], const uint32_t* xa, const uint32_t* xb,
                           const uint32_t* fx, const uint32_t fy[4]);
    // Stores a column buffer into 4 target rows (4 × 4 transposes of 32-bit pixels).
    void (*pack_rows4)(uint8_t* const rows[4], uint16_t width, const uint8_t* buf);
    // An image's tint over its samples, as `apply_tint_u8`.
    void (*apply_tint)(uint8_t* buf, size_t len, const Tint& tint);
};

// The plain C++ level.
void fill_scalar_ops(U8Ops* ops);

// The table of a level; a level the processor lacks falls back to the best it has.
const U8Ops& u8_ops(uint8_t level);
// The level that `u8_ops(level)` really runs.
uint8_t effective_level(uint8_t requested);
// The best level of this processor.
uint8_t best_level();

// Shared by every level (integer or exactly specified float arithmetic).

// The general blend: mix, then compose, with optional coverage and fill mask.
// `src` holds `slen` bytes; with `src_repeat` it is one 32-byte chunk repeated.
void blend_u8(uint8_t* dst, size_t dlen, uint16_t x, uint16_t y, const uint8_t* src, size_t slen,
              bool src_repeat, BlendMode mode, const uint8_t* cov, size_t cov_len, const Mask* mask);

// Each pixel's bytes times the tint's premultiplied bytes (Multiply), or its
// alpha times them (AlphaMask), by mul255; whole 32-byte chunks of `len`.
void apply_tint_u8(uint8_t* buf, size_t len, const Tint& tint);
// The tint's premultiplied bytes: R, G, B, A.
void tint_bytes(const Tint& tint, uint8_t out[4]);

// Moves up to 4 rows of `width` pixels between target rows and a column buffer.
void unpack_u8(uint8_t* const rows[4], int nrows, uint16_t width, uint8_t* buf);
void pack_u8(uint8_t* const rows[4], int nrows, uint16_t width, const uint8_t* buf);
// The distinct source rows among bilinear_rows4's eight taps, in first-use
// order, into `src` (returns their count); ia[r] and ib[r] index row r's upper
// and lower taps in it.
size_t distinct_tap_rows(const uint32_t* const row_a[4], const uint32_t* const row_b[4],
                         const uint32_t* src[8], size_t ia[4], size_t ib[4]);

// The float blend functions, on premultiplied RGBA floats: the mixed source.
void mix_f32(const float s[4], const float d[4], uint8_t mode, float out[4]);

}  // namespace vindle::tarnstrip_cpu
