#pragma once
// The hot loops of the CPU filters: box-blur passes, conversions between RGBA8
// pixels and float layouts, interpolations and per-pixel compositing.
//
// Every kernel exists in a 4-lane SSE4.2 form and an 8-lane AVX2 form of one
// generic body (Highway), and in a scalar form. All forms give identical bytes:
// IEEE single precision, each operation rounded in the order written, no fused
// multiply-add, true divisions. The level is passed first to every entry point;
// `SimdLevel::None` runs the scalar form.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace vindle::render_software::blur_simd {

enum class SimdLevel : uint8_t { None, Sse42, Avx2 };

std::string_view to_string(SimdLevel level);

// The best level of this processor, detected once per process.
SimdLevel level();

// The scalar row routine that `rows` hands leftover rows to: blurs one row in
// place with box width `b`, using `scratch` as it likes.
using RowRoutine = void (*)(std::span<float> row, std::vector<float>& scratch, float b);

// Horizontal box pass, in place, over whole rows of `row_len` floats (`lanes`
// floats per pixel: 1 for planes, 4 for RGBA quads). The vector form covers
// whole steps of rows; every remaining row goes through `scalar_row`. At the
// None level every row goes through `scalar_row`.
void rows(SimdLevel level, unsigned lanes, std::span<float> data, size_t row_len, float b,
          std::vector<float>& line, RowRoutine scalar_row);

// Vertical box pass of one column band: source rows `first`, `first + 1`, ... of
// a band of `band_width` floats whose row 0 starts at `src[0]`, rows `stride`
// floats apart, `height` rows in all; writes out.size() / band_width rows.
void columns(SimdLevel level, std::span<const float> src, size_t stride, std::span<float> out,
             size_t band_width, size_t height, size_t first, float b, uint32_t c, float e);

// One output row of the vertical box pass from the running sums of its window,
// over `n` floats: out = box_out(low, high, sums), then sums = (sums + high) -
// leaving, element by element (the steps `columns` takes for each row).
void column_row(SimdLevel level, const float* low, const float* high, const float* leaving, float* sums,
                float* out, size_t n, float b, float e);

void planes_in(SimdLevel level, std::span<const uint8_t> pixels, std::span<float> r, std::span<float> g,
               std::span<float> b, std::span<float> a);
void planes_out(SimdLevel level, std::span<const float> r, std::span<const float> g, std::span<const float> b,
                std::span<const float> a, std::span<uint8_t> pixels);
void quads_in(SimdLevel level, std::span<const uint8_t> bytes, std::span<float> floats);
void quads_out(SimdLevel level, std::span<const float> floats, std::span<uint8_t> pixels);
void lerp(SimdLevel level, std::span<const float> u, std::span<const float> v, std::span<const float> t,
          std::span<float> out);
void lerp_whole(SimdLevel level, std::span<const float> u, std::span<const float> v, float t,
                std::span<float> out);

// Compositing kernels.
void alpha_in(SimdLevel level, std::span<const uint8_t> pixels, std::span<float> out);
void over_255(SimdLevel level, std::span<float> values);
void lerp_row(SimdLevel level, std::span<const float> p00, std::span<const float> p01,
              std::span<const float> p10, std::span<const float> p11, std::span<const float> wx, float wy,
              std::span<float> out);

// Parameters of the glow pixel rule.
struct GlowParams {
    float cr, cg, cb, ca;  // filter colour / 255, not premultiplied
    float strength;
    uint8_t inner, knockout, composite;
};

// The glow pixel rule over whole steps of 4 or 8 pixels; returns the number of
// pixels covered (0 at the None level). `pixels` holds 4 bytes per value of `v`.
size_t compose(SimdLevel level, const GlowParams& params, std::span<uint8_t> pixels,
               std::span<const float> v);

// The 4 x 5 colour matrix over whole steps of 4 or 8 pixels; returns the number
// of pixels covered (0 at the None level).
size_t color_matrix(SimdLevel level, const std::array<float, 20>& matrix, std::span<uint8_t> pixels);

}  // namespace vindle::render_software::blur_simd
