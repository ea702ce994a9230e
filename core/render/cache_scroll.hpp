#pragma once
// Scrolling a cache texture. A clipped cache (one whose texture covers only the
// part of a large object near the screen) goes stale when the object moves far
// enough; with the matrix unchanged, most of the old texture still holds valid
// pixels, shifted. The new texture is then built from the old one moved by whole
// pixels, and the object's content is drawn only into the strips that the old
// texture does not cover.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/display_object/display_object.hpp"
#include "core/render/shared_caches.hpp"
#include "render/filters.hpp"
#include "render/handles.hpp"
#include "render/matrix.hpp"
#include "render/transform.hpp"

namespace vindle {

struct RenderContext;

// A rectangle of texture pixels; right and bottom are exclusive.
struct PixelRect {
    int64_t left = 0;
    int64_t top = 0;
    int64_t right = 0;
    int64_t bottom = 0;

    bool is_empty() const { return left >= right || top >= bottom; }
    int64_t width() const { return is_empty() ? 0 : right - left; }
    int64_t height() const { return is_empty() ? 0 : bottom - top; }
    // 0 when empty.
    int64_t area() const { return width() * height(); }
    PixelRect intersect(const PixelRect& other) const;
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// One strip of the new texture to draw, and the strip widened by the filters'
// reach so that filters near its edges see the content next to it.
struct ScrollStrip {
    PixelRect strip;
    PixelRect widened;
    friend bool operator==(const ScrollStrip&, const ScrollStrip&) = default;
};

// The plan of a scroll.
struct CacheScroll {
    std::vector<ScrollStrip> strips;           // at most four: top, bottom, left, right
    CacheBitmap old_bitmap;                    // the texture before the scroll, with its used size
    PixelRect kept;                            // the part of the new texture taken from the old one
    std::pair<int64_t, int64_t> offset{0, 0};  // pixels the content moved within the texture
};

// What scroll planning needs from the cache procedure.
struct ScrollInputs {
    uint32_t texture_width = 0;  // texture content size of a whole redraw (filters included)
    uint32_t texture_height = 0;
    uint32_t width = 0;  // content size (before filters)
    uint32_t height = 0;
    std::pair<int32_t, int32_t> position{0, 0};      // new position, twips
    std::pair<int32_t, int32_t> old_position{0, 0};  // the cache's position, twips
    render::TwipsRect covered;                  // new covered rectangle (relative to the drawing translation)
    render::TwipsRect old_covered;              // the cache's covered rectangle
    std::pair<double, double> reach{0.0, 0.0};  // the filters' reach, pixels
};

// A plan with the values that replace those of a whole redraw.
struct ScrollPlan {
    CacheScroll scroll;
    uint32_t texture_width = 0;  // one pixel more each way than a whole redraw
    uint32_t texture_height = 0;
    uint32_t region_width = 0;  // content size used for the region
    uint32_t region_height = 0;
    std::pair<int32_t, int32_t> position{0, 0};  // keeps the old sub-pixel phase
};

// Plans a scroll of the old texture; none when too little of it survives or the
// strips to draw would cost more than half a whole redraw.
std::optional<ScrollPlan> scroll_cache_texture(const ScrollInputs& inputs, const CacheBitmap& old_texture);

// How the scroll is drawn: the planned texture size and position, and the
// nested drawing of a whole redraw.
struct ScrollDrawing {
    uint32_t texture_width = 0;  // the plan's texture content size
    uint32_t texture_height = 0;
    std::pair<int32_t, int32_t> position{0, 0};  // the plan's position, twips
    render::Transform transform;          // the drawing transform (its a, b, c, d and projection are used)
    std::vector<render::Filter> filters;  // scaled to the texture
    CacheRegion region;                   // the part of the new texture covered by the object's own content
    float cache_scale = 1.0f;
    std::optional<render::Matrix> nine_slice_matrix;
    bool may_create = false;
};

// Carries out the plan: records each strip's content, makes the strip textures and
// the cache's new texture, and records their cache entries into the context's
// `cache_draws`. The new texture with its used size, or none when the scroll is
// abandoned (a texture could not be made); the cache is then drawn again whole.
std::optional<CacheBitmap> draw_cache_scroll(const CacheScroll& scroll, DisplayObject object,
                                             BitmapCache& cache, RenderContext& context,
                                             const ScrollDrawing& drawing);

}  // namespace vindle
