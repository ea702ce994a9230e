#pragma once
// Frame interpolation ("Smooth Motion"): in-between frames draw each object at a
// blend of the state it had before the latest frame ran and its current state.
// Movement that does not look like motion (teleports, flips, sudden turns,
// timeline jumps) is drawn at the current state.

#include <atomic>
#include <cstdint>

#include "core/context.hpp"
#include "core/display_object/display_object.hpp"
#include "swf/types.hpp"

namespace vindle {

// The matrix an object is drawn with during an in-between frame (its own matrix
// without one).
Matrix drawn_matrix(DisplayObject object, const InBetween* in_between);

// The object's drawn matrix under its ancestors' drawn matrices and scroll
// rects, up to (not including) the stage.
Matrix drawn_local_to_global_matrix(DisplayObject object, const InBetween* in_between);

// The colour transform at fraction t between two.
swf::ColorTransform interpolate_color_transform(const swf::ColorTransform& from, const swf::ColorTransform& to,
                                                float t);

// The transform `render_base` pushes for an object during an in-between frame:
// its matrix (when `use_own_matrix`) and colour transform blended where the
// motion rules allow; sets the in-between state's `interpolated` mark when it
// blended anything.
render::Transform drawn_transform(DisplayObject object, InBetween& in_between, bool use_own_matrix);

}  // namespace vindle
