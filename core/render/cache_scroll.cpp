/*
 * Rebuilds a clipped cache texture after the object moved: the surviving pixels are copied from
 * the old texture at a whole-pixel offset and only the uncovered strips are drawn anew.
 * scroll_cache_texture does the geometry alone and gives a plan, or none when the scroll would not
 * pay. draw_cache_scroll carries out such a plan: it records the content of the strips, makes
 * their textures, gives the cache a new texture, and queues the strip entries ahead of the entry
 * that assembles them. Rectangles are in pixels of the new texture, positions in twips (20 to a
 * pixel), and old pixel = new pixel + offset.
 */
#include "core/render/cache_scroll.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "base/log.hpp"
#include "base/numeric.hpp"
#include "core/context.hpp"
#include "core/library.hpp"
#include "core/render/bitmap_cache.hpp"
#include "core/render/render_bounds.hpp"

namespace vindle {

// Disjoint rectangles give left >= right or top >= bottom; the result is not normalised, but
// is_empty, width, height and area all treat it as empty.
PixelRect PixelRect::intersect(const PixelRect& other) const {
    return PixelRect{std::max(left, other.left), std::max(top, other.top), std::min(right, other.right),
                     std::min(bottom, other.bottom)};
}

namespace {

// f64 to i64 for pixel geometry; NaN gives 0, out of range saturates.
int64_t to_i64(double v) {
    if (std::isnan(v)) return 0;
    // The limits lie just inside the int64 range, because casting a double beyond that range is
    // undefined.
    if (v >= 9.2e18) return INT64_MAX;
    if (v <= -9.2e18) return INT64_MIN;
    return static_cast<int64_t>(v);
}

// Whole pixels of a twips quotient, floored.
int64_t floor_pixels(int64_t twips) { return twips >= 0 ? twips / 20 : -((-twips + 19) / 20); }

// The needed and old-content ranges along one axis, in new texture pixels.
struct AxisRanges {
    int64_t needed_min, needed_max, kept_min, kept_max;
};

// Needed pixels are rounded outward with a 2 pixel margin, kept pixels inward, so a partly covered
// old pixel is never reused. With new_position -1000 (p = -50), offset 20 and both sizes 301,
// covered -900..4800 needs 3..292. Old covered -1300..4400 keeps -15..270, within the old
// texture's span of -20..281. A negative kept_min is harmless, since the caller intersects it with
// the needed range.
AxisRanges axis_ranges(int32_t covered_min, int32_t covered_max, int32_t old_covered_min,
                       int32_t old_covered_max, int64_t new_position, int64_t offset, int64_t size,
                       int64_t old_size) {
    const double p = static_cast<double>(new_position) / 20.0;
    AxisRanges r{};
    r.needed_min = std::max<int64_t>(to_i64(std::floor(covered_min / 20.0 - p - 2.0)), 0);
    r.needed_max = std::min<int64_t>(size, to_i64(std::ceil(covered_max / 20.0 - p + 2.0)));
    r.kept_min = std::max<int64_t>(-offset, to_i64(std::ceil(old_covered_min / 20.0 - p)));
    r.kept_max = std::min<int64_t>(old_size - offset, to_i64(std::floor(old_covered_max / 20.0 - p)));
    return r;
}

// Takes a corner and a size, not two corners; negative values become 0 before the unsigned cast.
render::PixelRegion region_of(int64_t x, int64_t y, int64_t width, int64_t height) {
    return render::PixelRegion::for_region(static_cast<uint32_t>(std::clamp<int64_t>(x, 0, UINT32_MAX)),
                                           static_cast<uint32_t>(std::clamp<int64_t>(y, 0, UINT32_MAX)),
                                           static_cast<uint32_t>(std::clamp<int64_t>(width, 0, UINT32_MAX)),
                                           static_cast<uint32_t>(std::clamp<int64_t>(height, 0, UINT32_MAX)));
}

render::Transform placed_at(int64_t x_pixels, int64_t y_pixels) {
    render::Transform t;
    t.matrix = render::Matrix::translate(Twips(saturating_i32(20.0 * static_cast<double>(x_pixels))),
                                         Twips(saturating_i32(20.0 * static_cast<double>(y_pixels))));
    return t;
}

}  // namespace

std::optional<ScrollPlan> scroll_cache_texture(const ScrollInputs& in, const CacheBitmap& old_texture) {
    // Whole pixels moved; the new position keeps the old sub-pixel phase.
    const int64_t dx = floor_pixels(static_cast<int64_t>(in.position.first) - in.old_position.first);
    const int64_t dy = floor_pixels(static_cast<int64_t>(in.position.second) - in.old_position.second);
    // Moving by a fraction of a pixel would resample the old content, so the remainder is dropped:
    // old 1000 and new 1050 give dx = 2 and px = 1040, 10 twips short of the requested position.
    const int64_t px = static_cast<int64_t>(in.old_position.first) + 20 * dx;
    const int64_t py = static_cast<int64_t>(in.old_position.second) + 20 * dy;
    // Flooring can leave px up to 19 twips before the requested position; the extra pixel makes up
    // for that at the far edge.
    const int64_t tw = static_cast<int64_t>(in.texture_width) + 1;
    const int64_t th = static_cast<int64_t>(in.texture_height) + 1;

    const AxisRanges x =
        axis_ranges(in.covered.x_min.get(), in.covered.x_max.get(), in.old_covered.x_min.get(),
                    in.old_covered.x_max.get(), px, dx, tw, old_texture.width);
    const AxisRanges y =
        axis_ranges(in.covered.y_min.get(), in.covered.y_max.get(), in.old_covered.y_min.get(),
                    in.old_covered.y_max.get(), py, dy, th, old_texture.height);
    const PixelRect needed{x.needed_min, y.needed_min, x.needed_max, y.needed_max};
    const PixelRect old_content{x.kept_min, y.kept_min, x.kept_max, y.kept_max};
    const PixelRect kept = needed.intersect(old_content);
    // At least half of the needed area must survive: of 301x201 needed pixels, 281x201 kept
    // passes, 150x201 does not.
    if (2 * kept.area() < needed.area()) return std::nullopt;

    // The strips the old texture does not cover, each widened by the filters' reach.
    const int64_t ex = to_i64(std::ceil(in.reach.first)) + 2;
    const int64_t ey = to_i64(std::ceil(in.reach.second)) + 2;
    std::vector<ScrollStrip> strips;
    // The 2 pixels on top of the reach are spare margin. With reach 4, a strip at 281..301 in a
    // texture 301 wide widens to 275..301, its right side being cut at the texture edge.
    const auto take = [&](PixelRect strip) {
        if (strip.is_empty()) return;
        const PixelRect widened{std::max<int64_t>(strip.left - ex, 0), std::max<int64_t>(strip.top - ey, 0),
                                std::min(strip.right + ex, tw), std::min(strip.bottom + ey, th)};
        strips.push_back(ScrollStrip{strip, widened});
    };
    // When nothing is kept, the kept rows are empty and the needed area is a single strip.
    const PixelRect k =
        kept.is_empty() ? PixelRect{needed.left, needed.bottom, needed.left, needed.bottom} : kept;
    // Top and bottom strips span the full needed width, while left and right take only the kept
    // rows, so no pixel belongs to two strips.
    take(PixelRect{needed.left, needed.top, needed.right, k.top});
    take(PixelRect{needed.left, k.bottom, needed.right, needed.bottom});
    take(PixelRect{needed.left, k.top, k.left, k.bottom});
    take(PixelRect{k.right, k.top, needed.right, k.bottom});

    int64_t widened_area = 0;
    // Widened areas may overlap, yet each is drawn in full, so the overlap is rightly counted
    // twice in the cost.
    for (const ScrollStrip& s : strips) widened_area += s.widened.area();
    if (2 * widened_area > tw * th) return std::nullopt;

    return ScrollPlan{CacheScroll{std::move(strips), old_texture, kept, {dx, dy}},
                      static_cast<uint32_t>(tw),
                      static_cast<uint32_t>(th),
                      in.width + 1,
                      in.height + 1,
                      {saturating_i32(static_cast<double>(px)), saturating_i32(static_cast<double>(py))}};
}

std::optional<CacheBitmap> draw_cache_scroll(const CacheScroll& scroll, DisplayObject object,
                                             BitmapCache& cache, RenderContext& context,
                                             const ScrollDrawing& drawing) {
    if (context.renderer == nullptr || context.cache_draws == nullptr) return std::nullopt;
    render::RenderBackend& renderer = *context.renderer;
    const auto [px, py] = drawing.position;

    // Each strip's content, drawn as a whole redraw would draw it, shifted so that
    // the widened rectangle's top-left lands on its texture's top-left.
    std::vector<render::CommandList> strip_commands;
    strip_commands.reserve(scroll.strips.size());
    for (const ScrollStrip& s : scroll.strips) {
        render::TransformStack stack;
        render::Transform inner;
        inner.perspective_projection = drawing.transform.perspective_projection;
        const render::Matrix& m = drawing.transform.matrix;
        // The drawing matrix's own translation is replaced. With px = -1000 and widened.left = 275
        // the x translation is 1000 - 5500 = -4500 twips, which brings the content at texture
        // pixel 275 to pixel 0 of the strip.
        inner.matrix = render::Matrix{
            m.a,
            m.b,
            m.c,
            m.d,
            Twips(saturating_i32(-static_cast<double>(px) - 20.0 * static_cast<double>(s.widened.left))),
            Twips(saturating_i32(-static_cast<double>(py) - 20.0 * static_cast<double>(s.widened.top)))};
        stack.push(inner);
        RenderContext nested = context.nested(stack);
        nested.is_offscreen = true;
        nested.use_bitmap_cache = true;
        nested.in_between = nullptr;
        nested.allow_cache_redraw = true;
        nested.draw_target_size.reset();
        nested.cache_scale = drawing.cache_scale;
        nested.nine_slice_matrix = drawing.nine_slice_matrix;
        object->render_self(nested);
        strip_commands.push_back(std::move(nested.commands));
    }

    // A texture for every strip that meets the object's own content.
    const PixelRect region{drawing.region.left, drawing.region.top, drawing.region.right,
                           drawing.region.bottom};
    std::vector<std::optional<render::BitmapHandle>> strip_textures(scroll.strips.size());
    for (size_t i = 0; i < scroll.strips.size(); ++i) {
        const PixelRect& widened = scroll.strips[i].widened;
        // The widened rectangle is tested, not the strip, because content just outside a strip can
        // still reach into it through a filter. Skipped strips keep an empty slot here, so indices
        // stay in step with scroll.strips.
        if (widened.is_empty() || widened.intersect(region).is_empty()) continue;
        auto made = renderer.create_empty_texture(static_cast<uint32_t>(widened.width()),
                                                  static_cast<uint32_t>(widened.height()));
        // This exit comes before cache.slot is replaced or emptied; a failure of texture_for below
        // comes after it, when the cache has already lost its old texture.
        if (!made) return std::nullopt;
        strip_textures[i] = std::move(*made);
    }

    Library* library = context.library;
    if (library != nullptr) cache.redrawn_frame = library->frame_counter;
    // The new texture must differ from the old one, which it draws.
    if (slot_is_shared(cache))
        cache.slot = std::make_shared<CacheSlot>();
    else if (cache.slot)
        cache.slot->texture.reset();

    std::optional<CacheBitmap> texture =
        cache.texture_for(renderer, drawing.texture_width, drawing.texture_height, false, drawing.may_create);
    if (!texture) return std::nullopt;
    const std::shared_ptr<CacheSlot> slot = cache.slot;
    // The key described the former content, so the redrawn texture must no longer be offered under
    // it.
    slot->held.reset();
    slot->shareable = false;

    // The old texture moved by the offset, then each strip over it.
    render::CommandList commands;
    const auto [dx, dy] = scroll.offset;
    const PixelRect& kept = scroll.kept;
    // The source region is shifted by the offset: new pixel 0 with dx = 20 reads old pixel 20.
    // Source and target have the same size, so nothing is scaled.
    if (!kept.is_empty())
        commands.render_bitmap(scroll.old_bitmap.handle, placed_at(kept.left, kept.top), false,
                               render::PixelSnapping::Always,
                               region_of(kept.left + dx, kept.top + dy, kept.width(), kept.height()));
    // The filters are already scaled to the texture, hence the factors of 1.
    const auto reach = filter_reach(drawing.filters, 1.0f, 1.0f);
    int64_t strip_area = 0;
    for (size_t i = 0; i < scroll.strips.size(); ++i) {
        if (!strip_textures[i]) continue;
        const ScrollStrip& s = scroll.strips[i];
        // These entries must precede the final one, which draws from the textures they fill.
        context.cache_draws->push_back(render::BitmapCacheEntry{std::move(strip_commands[i]), drawing.filters,
                                                                *strip_textures[i], reach,
                                                                render::Color{0, 0, 0, 0}, 0});
        // Only the strip itself is copied, leaving out the widened border whose filtered pixels
        // lack neighbours: strip 281 in widened 275 starts at source pixel 6.
        commands.render_bitmap(*strip_textures[i], placed_at(s.strip.left, s.strip.top), false,
                               render::PixelSnapping::Always,
                               region_of(s.strip.left - s.widened.left, s.strip.top - s.widened.top,
                                         s.strip.width(), s.strip.height()));
    }
    for (const ScrollStrip& s : scroll.strips) strip_area += s.strip.area();

    if (cache_redraw_logged())
        logger("cache_redraw")
            ->debug("Cache scrolled by ({}, {}) px: {}x{} px, kept {} px, {} strips of {} px", dx, dy,
                    drawing.texture_width, drawing.texture_height, kept.area(), scroll.strips.size(),
                    strip_area);

    if (library != nullptr) {
        if (!library->shared_caches) library->shared_caches = std::make_shared<SharedCaches>();
        if (library->shared_caches->enter_render(library->frame_counter)) {
            library->share_budget = 0;
            library->share_frame = library->frame_counter;
        }
        library->shared_caches->drawn_this_frame.insert(SharedCaches::texture_identity(texture->handle));
    }
    // Read just before the push, so it is the index of the assembling entry, after those of the
    // strips.
    slot->entry_index = context.cache_draws->size();
    // This entry has no filters: the old pixels and the strips already carry their effect, and
    // filtering again would apply it twice.
    context.cache_draws->push_back(render::BitmapCacheEntry{
        std::move(commands), {}, texture->handle, {0.0, 0.0}, render::Color{0, 0, 0, 0}, 0});
    if (library != nullptr) note_slot_use(slot, *library);
    return texture;
}

}  // namespace vindle
