#pragma once
// Frame interpolation ("Smooth Motion"): in-between frames draw each object at a
// blend of the state it had before the latest frame ran (its
// `InterpolationSource`) and its current state. Movement that does not look like
// motion (teleports, flips, sudden turns, timeline jumps) is drawn at the
// current state.

#include <atomic>
#include <cstdint>

#include "core/context.hpp"
#include "core/display_object/display_object.hpp"
#include "swf/types.hpp"

namespace vindle {

// Counts containers whose timeline was judged to jump; the player reads and
// resets it.
extern std::atomic<uint32_t> SNAPPED_PARENTS;

// Records the state and motion of `root` and everything below it (button
// states excepted). Called before each frame runs while interpolation is on.
void capture_interpolation_sources(DisplayObject root);

// Whether moving from the recorded state to `matrix` counts as a jump rather
// than motion. `timeline_rule`: the object is placed by the timeline and not
// transformed by script.
bool jumps_to(const InterpolationSource& source, const Matrix& matrix, bool timeline_rule);

// Whether a container's timeline moved its timeline-placed children in a way
// that snaps; memoised until the next capture.
bool timeline_jumps(DisplayObject container);

// The matrix an object is drawn with (its own without an in-between state).
Matrix drawn_matrix(DisplayObject object, const InBetween* in_between);

// The object's drawn matrix under its ancestors' drawn matrices and scroll
// rects, up to (not including) the stage.
Matrix drawn_local_to_global_matrix(DisplayObject object, const InBetween* in_between);

// The colour transform at fraction t between two.
swf::ColorTransform interpolate_color_transform(const swf::ColorTransform& from,
                                                const swf::ColorTransform& to, float t);

// The transform `render_base` pushes for an object during an in-between frame;
// sets the state's `interpolated` mark when it blended anything.
render::Transform drawn_transform(DisplayObject object, InBetween& in_between, bool use_own_matrix);

// The colour part of the same for a sliced child (no timeline or jump checks).
swf::ColorTransform interpolated_color(DisplayObject object, InBetween* in_between);

// Angles wrapped into [-pi, pi).
float wrap_angle(float x);

}  // namespace vindle
