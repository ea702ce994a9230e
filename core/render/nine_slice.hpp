#pragma once
// Nine-slice scaling: an object with a scaling grid keeps the parts of its
// artwork outside the grid at their size when scaled. Library shapes and script
// drawings are cut; other children are drawn as they are, scaled with the object.

#include <optional>

#include "core/context.hpp"
#include "core/display_object/display_object.hpp"
#include "render/nine_slice.hpp"

namespace vindle {

class Drawing;

// The slice of `object` drawn under `matrix`: none without a grid, for a skewed
// matrix, a degenerate scale or an empty grid range.
std::optional<render::NineSlice> nine_slice(DisplayObject object, const Matrix& matrix);

// The matrix that divides the object's scale out again: (1 / x.scale, 0, 0, 1 / y.scale, 0, 0).
Matrix inverse_scale(const render::NineSlice& slice);

// Draws one child of a sliced object; `m` places the child's content inside the
// object (identity for direct children).
void render_child(DisplayObject child, RenderContext& context, const render::NineSlice& slice,
                  const Matrix& m);

// A sliced clip or button: its script drawing cut, then its render list with
// every child drawn through `render_child`.
void render_sliced_container(DisplayObject object, RenderContext& context, const render::NineSlice& slice);

// Draws a script drawing cut by `slice`, with `shape_matrix` its matrix inside
// the sliced object; the drawing keeps one cut shape.
void render_drawing_sliced(Drawing& drawing, RenderContext& context, const render::NineSlice& slice,
                           const Matrix& shape_matrix);

// The scale shapes are tessellated at and their caches keyed by:
// sqrt(((a + c)^2 + (b + d)^2) / 2).
float drawing_scale(const Matrix& m);

}  // namespace vindle
