#pragma once
// Row kernels of the hot bitmap loops, with SSE4.2 and AVX2 forms chosen at run
// time. Every form gives the bytes of the scalar form in `scalar`.

#include <cstddef>
#include <cstdint>

#include "core/bitmap/bitmap_data.hpp"
#include "swf/types.hpp"

namespace vindle::bitmap::simd {

enum class Op : uint8_t { Equals, NotEquals, LessThan, LessThanOrEquals, GreaterThan, GreaterThanOrEquals };

// Composites each s[i] over d[i] (>> 8 rule); alpha 255 on an opaque target.
void blend_row(const Color* s, Color* d, size_t n, bool transparent_target);
// The colour transform of unpremultiplied channels, in place; alpha-0 pixels stay.
void color_transform_row(Color* p, size_t n, const swf::ColorTransform& ct, bool transparent);
// The same over `height` rows of `width` pixels, `stride` pixels apart.
void color_transform_rows(Color* first, size_t width, size_t height, size_t stride,
                          const swf::ColorTransform& ct, bool transparent);
// Threshold of source words (as ARGB, masked) against `threshold`: passing
// pixels get `pass`, failing ones the source word when `copy_source`. The count
// of passes.
uint32_t threshold_row(const Color* s, Color* d, size_t n, Op op, uint32_t threshold, uint32_t mask,
                       Color pass, bool copy_source);
// Sets `height` rows of `width` pixels, `stride` pixels apart, to `value`.
void fill_rows(Color* first, size_t width, size_t height, size_t stride, Color value);

// The name of the form in use: "AVX2", "SSE4.2" or "scalar".
const char* level_name();

namespace scalar {
void blend_row(const Color* s, Color* d, size_t n, bool transparent_target);
void color_transform_row(Color* p, size_t n, const swf::ColorTransform& ct, bool transparent);
uint32_t threshold_row(const Color* s, Color* d, size_t n, Op op, uint32_t threshold, uint32_t mask,
                       Color pass, bool copy_source);
void fill_rows(Color* first, size_t width, size_t height, size_t stride, Color value);
}  // namespace scalar

}  // namespace vindle::bitmap::simd
