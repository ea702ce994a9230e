#pragma once
// The per-kind steps behind filters::apply, the blur drivers and the arithmetic
// they share. Exposed for tests and benchmarks; callers outside the filters use
// filters::apply.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "render/software/filters/filters.hpp"

namespace vindle::render_software::filters {

// ---- shared arithmetic ----

// 16.16 blur width to float, capped at 255.
float blur_width(int32_t fixed);
// ceil((width - 1) / 2) for width > 1, else 0.
uint32_t reach(float width);
// passes * reach, saturating.
uint32_t margin(uint32_t passes, float width);
// Whole-pixel offset from 16.16 angle (radians) and distance (pixels).
struct Offset {
    float dx, dy;
};
Offset offset_of(int32_t angle, int32_t distance);
// Rounds half away from zero the way the offsets do.
double round_half_away(double v);

// Rectangle of pixels, exclusive right and bottom.
struct Rect {
    uint32_t x0, y0, x1, y1;
    uint32_t width() const { return x1 - x0; }
    uint32_t height() const { return y1 - y0; }
    friend bool operator==(const Rect&, const Rect&) = default;
};
std::optional<Rect> content_box(const Target& target);
Rect grow_region(const Rect& box, uint32_t mx, uint32_t my, uint32_t width, uint32_t height);

// ---- blur (box kernel, method choice, drivers) ----

struct Reduction {
    uint32_t factor;  // power of two, 1 when not reduced
    float width;      // adjusted width on the reduced grid
};
Reduction reduction(float b, uint32_t passes);

// Blur filter step over the four channels of a bitmap.
void blur_step(SimdLevel level, Target target, const swf::BlurFilter& f);
// One-plane blur in place.
void blur_planes_at(SimdLevel level, std::vector<float>& plane, size_t width, size_t height, uint8_t passes,
                    float blur_x, float blur_y);

// Scalar row routines.
template <unsigned L>
void box_row_lanes(std::span<float> row, std::vector<float>& scratch, float b);
void box_columns_fused(std::span<const float> band, std::span<float> out, size_t band_width, size_t height,
                       float b, size_t first);

// Full-resolution driver over L interleaved lanes (1 or 4).
void blur_lanes_at(SimdLevel level, unsigned lanes, std::span<float> buffer, size_t width, size_t height,
                   uint8_t passes, float blur_x, float blur_y, uint64_t workers);
void blur_interleaved(SimdLevel level, Target target, const Rect& region, uint8_t passes, float blur_x,
                      float blur_y, uint64_t workers);
void blur_with_at(SimdLevel level, Target target, const Rect& region, uint8_t passes, float blur_x,
                  float blur_y, uint64_t workers);
void blur_planes_on_at(SimdLevel level, std::span<std::vector<float>> planes, size_t width, size_t height,
                       uint8_t passes, float blur_x, float blur_y, uint64_t workers);
void blur_planes_full_at(SimdLevel level, std::span<std::vector<float>> planes, size_t width, size_t height,
                         uint8_t passes, float blur_x, float blur_y, uint64_t workers);

// ---- the other kinds ----

void glow(SimdLevel level, Target target, const swf::GlowFilter& record, float dx, float dy);
void bevel(SimdLevel level, Target target, const swf::BevelFilter& record);
void gradient_effect(SimdLevel level, Target target, const swf::GradientFilter& record, bool bevel);
void color_matrix_at(SimdLevel level, const std::array<float, 20>& matrix, Target target);
void convolution(Target target, const swf::ConvolutionFilter& record);
void displacement_map(Target target, const render::DisplacementMapFilter& record);

// The 256-entry colour table of a gradient with plain (not linear-light)
// interpolation: entry j holds the position (j + 0.5) / 256 and the colour at
// ratio j (R, G, B, A, not premultiplied).
struct RampEntry {
    float position;
    swf::Color color;
};
std::vector<RampEntry> ramp_of(std::span<const swf::GradientRecord> colors);

}  // namespace vindle::render_software::filters
