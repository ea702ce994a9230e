#pragma once
// What the Graphics natives share with their tests: the pixel-to-twips rule of
// drawing coordinates, the gradient-record builder and the routines behind
// drawPath, drawTriangles, drawGraphicsData and the rounded shapes.

#include <utility>
#include <vector>

#include "core/avm2/error.hpp"
#include "core/avm2/object.hpp"
#include "render/shape.hpp"
#include "swf/filters.hpp"
#include "swf/types.hpp"

namespace vindle {
class Drawing;
}

namespace vindle::avm2::globals::flash::display::graphics {

using render::FillRule;

enum class TriangleCulling : uint8_t { None, Positive, Negative };

// Horizontal and vertical radius of each corner.
struct CornerRadii {
    std::pair<double, double> top_left, top_right, bottom_left, bottom_right;
};

// Pixels times 20, rounded to the nearest integer with ties to even,
// saturated to the signed 32-bit range; NaN gives 0.
swf::Twips pixels_to_twips(double pixels);

// The records of a gradient from the Arrays of colours, alphas (null: opaque)
// and ratios (null: spread evenly). Holes count as 0; an error of an element's
// conversion ends the builder.
Result<std::vector<swf::GradientRecord>> build_gradient_records(Activation& activation, Object colors,
                                                                Object alphas, Object ratios);

// drawPath's walk over command codes and coordinates, as a fill segment of
// its own with `rule`.
Result<void> process_commands(Activation& activation, Drawing& drawing, Object commands, Object data,
                              FillRule rule);

// drawTriangles' outlines of the triangles that pass `culling`.
Result<void> draw_triangles_internal(Activation& activation, Drawing& drawing, Object vertices,
                                     Object indices, TriangleCulling culling);

// A closed outline of four lines and eight quadratic curves, clockwise on the
// screen from the bottom-right corner.
void draw_round_rect_internal(Drawing& drawing, double x, double y, double w, double h, CornerRadii corners);

}  // namespace vindle::avm2::globals::flash::display::graphics
