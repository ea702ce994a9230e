#pragma once
// The high-precision pixel kernel: one f32 per channel, premultiplied RGBA,
// 16 floats per column (4 pixels of one x position, top row first), so a row
// buffer is a plain sequence of pixels in which pixel i owns floats
// [4i, 4i + 4) and coverage byte i. Every length is cut to whole columns.
//
// copy_solid, composite_solid, composite_solid_over, composite_buffer, apply_mask,
// pack and unpack
// exist once per SIMD level (0 portable, 1 SSE4.2, 2 AVX2) behind a table; the
// other operations are shared by every level. The AVX2 source-over loops fuse
// their multiply-add (one rounding), so their results may differ from the
// other levels in the last bit; everything else gives the same floats.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "render/vector-rasterizer/paint.hpp"

namespace vindle::tarnstrip_cpu {

// The kernels' loops start at a fixed place in a cache line: left to the code
// before them, a change anywhere in the library moved them, and with them the
// speed of a whole frame by up to a tenth.
#define VINDLE_KERNEL_ENTRY [[gnu::aligned(64)]]

// The f32 nearest to 1/255 (0x3B808081): the factor of a coverage byte.
inline constexpr float COVERAGE_SCALE = 0.003921569f;

struct F32Ops {
    uint8_t level;
    // Lengths are in floats; `cov` (nullptr: no coverage) holds `cov_len` bytes, one a pixel.
    void (*copy_solid)(float* dst, size_t len, const float color[4]);
    void (*composite_solid)(float* dst, size_t len, const float color[4], const uint8_t* cov, size_t cov_len);
    // composite_solid on columns that all hold the pixel `under`, without reading
    // them: the floats of copy_solid(under) and then composite_solid, in one pass.
    void (*composite_solid_over)(float* dst, size_t len, const float under[4], const float color[4],
                                 const uint8_t* cov, size_t cov_len);
    void (*composite_buffer)(float* dst, size_t dlen, const float* src, size_t slen, const uint8_t* cov,
                             size_t cov_len);
    // Every float multiplied by the matching factor.
    void (*apply_mask)(float* dst, size_t len, const float* factors, size_t flen);
    // Target rows <-> row buffer, as `unpack_f32` and `pack_f32` (the same bytes
    // and floats at every level).
    void (*unpack)(const uint8_t* const rows[4], int nrows, uint16_t width, float* buf);
    void (*pack)(uint8_t* const rows[4], int nrows, uint16_t width, const float* buf);
};

// The table of a level; a level the processor lacks falls back to the best it has.
const F32Ops& f32_ops(uint8_t level);
// The portable level.
void fill_portable_f32_ops(F32Ops* ops);

// Shared by every level.

// Mix, then compose, then the coverage lerp, column by column. `src` holds
// `slen` floats; with `src_repeat` it is one 16-float column repeated. With a
// fill mask, column j samples rows y..y+3 of mask column x + j (255 outside).
void blend_f32(float* dst, size_t dlen, uint16_t x, uint16_t y, const float* src, size_t slen,
               bool src_repeat, BlendMode mode, const uint8_t* cov, size_t cov_len, const Mask* mask);
// The compose operator on premultiplied pixels (Plus and PlusLighter clamp).
void compose_f32(const float s[4], const float d[4], uint8_t op, float out[4]);
void apply_tint_f32(float* buf, size_t len, const Tint& tint);
// Target rows <-> row buffer: byte / 255 in; v * 255 + 0.5 clamped and truncated out
// (the portable level of `F32Ops::unpack` and `F32Ops::pack`).
void unpack_f32(const uint8_t* const rows[4], int nrows, uint16_t width, float* buf);
void pack_f32(uint8_t* const rows[4], int nrows, uint16_t width, const float* buf);

// One channel of `pack_f32`.
inline uint8_t pack_channel_f32(float v) {
    float t = v * 255.0f + 0.5f;
    t = std::max(t, 0.0f);  // NaN stays NaN here and becomes 0 below
    t = std::min(t, 255.0f);
    return t >= 0.0f ? static_cast<uint8_t>(t) : 0;
}

}  // namespace vindle::tarnstrip_cpu
