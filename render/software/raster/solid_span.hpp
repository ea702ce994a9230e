#pragma once
// The path drawing layer's hottest loop: a premultiplied colour blended into a
// run of premultiplied RGBA8 pixels through per-pixel coverage bytes, with the
// second CPU rasteriser's own integer arithmetic, four pixels a step.

#include <cstdint>

namespace vindle::render_software::raster {

// For each pixel i < len: s = colour × covers[i] / 255 per channel, then every
// channel p = p + s - p × s.a / 255 (each product rounded as
// ((t >> 8) + t) >> 8 with t = a × b + 128, the sum kept to its low byte): the
// bytes the rasteriser's premultiplied blender gives, including its copy of an
// opaque colour at full coverage.
void blend_solid_span(uint8_t* pixels, unsigned len, const uint8_t colour[4], const uint8_t* covers);

// blend_solid_span at the level the processor runs, chosen once for the many
// spans of a fill instead of at every span.
using SolidSpanBlend = void (*)(uint8_t* pixels, unsigned len, const uint8_t colour[4],
                                const uint8_t* covers);
SolidSpanBlend solid_span_blend();

}  // namespace vindle::render_software::raster
