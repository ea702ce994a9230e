#include "core/render/bitmap_cache.hpp"

namespace vindle {

// Cached drawing is not in place yet: every object is drawn plainly, which draws
// the same content without its filters.
bool render_through_bitmap_cache(DisplayObject, RenderContext&, const RenderOptions&, const std::optional<Matrix>&) {
    return false;
}

}  // namespace vindle
