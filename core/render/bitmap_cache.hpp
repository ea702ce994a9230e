#pragma once
// Drawing an object through its bitmap cache.

#include <optional>

#include "core/context.hpp"
#include "core/display_object/display_object.hpp"
#include "core/render/render_base.hpp"

namespace vindle {

// Records the object from its bitmap cache (redrawing the cache when needed).
// False when the object is not drawn through a cache this time; the caller then
// draws it plainly. `nine_slice` is the matrix a sliced object is cut for.
bool render_through_bitmap_cache(DisplayObject object, RenderContext& context, const RenderOptions& options,
                                 const std::optional<Matrix>& nine_slice);

}  // namespace vindle
