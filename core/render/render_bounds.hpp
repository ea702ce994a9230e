#pragma once
// Render bounds: where an object's pixels can land once its filters spread them,
// for bitmap caches, blend areas and drawing into bitmaps.

#include <utility>
#include <vector>

#include "core/display_object/display_object.hpp"
#include "render/filters.hpp"

namespace vindle {

// The bounds of the object and its whole subtree under `matrix`, every child's
// filters included and the object's own when `include_own_filters`; filter sizes
// are scaled by (scale_x, scale_y).
TwipsRect render_bounds_with_transform(DisplayObject object, const Matrix& matrix, bool include_own_filters,
                                       float scale_x, float scale_y);

// How far a filter list spreads an image, per axis in pixels.
std::pair<double, double> filter_reach(const std::vector<render::Filter>& filters, float scale_x,
                                       float scale_y);

struct AxisSpan {
    double start = 0;
    double length = 0;
};
// The span (in 64-pixel steps from the cache's start) of a cache of `extent`
// pixels, placed at `position` of a viewport of `viewport` pixels, that can be
// seen with a filter reach of `reach` pixels. A length of 0 or less: nothing.
AxisSpan clip_axis(double position, double extent, double viewport, double reach);

// The rectangle the debug overlay outlines around an object (stage twips).
TwipsRect debug_rect_bounds(DisplayObject object);

// The object's own content rectangle as rendering counts it (no children).
TwipsRect own_render_rect(DisplayObject object);

}  // namespace vindle
