#pragma once
// Frame planning: what of each cache entry and of the frame must be redrawn
// (nothing, everything, some rectangles, or plain pixel copies), the order
// and levels of the cache entries, and the cutting of large redraws into bands.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "render/backend.hpp"
#include "render/damage/damage.hpp"
#include "render/software/frame.hpp"

namespace vindle::render_software {

// The software renderer's own bounds of drawn commands, for damage records.
class SoftBounds final : public damage::BoundsSource {
public:
    damage::Drawn leaf(const render::Command& command) override;
    // Alpha and Erase blends (and shader blends) are drawn through a layer that
    // changes the backdrop outside their children too: they count as drawing
    // everywhere.
    damage::BlendDrawn blend(const render::Blend& blend, std::optional<damage::Rect> children) override;
};

// Records a command list with the software renderer's bounds.
damage::DrawnFrame record_of(const render::CommandList& commands, uint32_t width, uint32_t height, bool opaque);

struct Ordered {
    std::vector<render::BitmapCacheEntry> entries;
    std::vector<size_t> levels;
    bool real = true;
};
// Puts the entries in an order in which every entry comes after the entries
// whose bitmaps it draws, with a level each.
Ordered in_drawing_order(std::vector<render::BitmapCacheEntry> entries);

// At most 8 rectangles: one part per rectangle with clones of the commands
// that may touch it.
std::vector<Part> parts_of(const std::vector<std::optional<damage::Rect>>& bounds, const render::CommandList& commands,
                           const std::vector<damage::Rect>& rects);

// Rectangles (cut into bands when threads help) as parts.
std::vector<Part> parts_on_threads(const damage::DrawnFrame& record, const render::CommandList& commands,
                                   const std::vector<damage::Rect>& rects, uint64_t threads);

// The bands of the rectangles for band factor `factor` (exposed for tests).
std::vector<damage::Rect> bands_of(const std::vector<damage::Rect>& rects, uint64_t factor, uint64_t threads);
// The average number of bands a recorded draw touches.
double band_cost(const damage::DrawnFrame& record, const std::vector<damage::Rect>& bands);

Plan whole_on_threads(const damage::DrawnFrame& record, render::CommandList commands, uint32_t width, uint32_t height,
                      uint64_t threads);
// Whole, or Bands (the entry then keeps an empty command list).
EntryPlan whole_entry(uint64_t threads, render::BitmapCacheEntry& entry, const damage::DrawnFrame& record);

// Where, in the target of `commands`, the given rectangles of `bitmap` are drawn.
std::vector<damage::Rect> drawn_rects(const render::CommandList& commands, const render::BitmapHandle& bitmap,
                                      const std::vector<damage::Rect>& rects);

// Whether the entry is made only of 1:1 whole-pixel bitmap copies.
bool is_copies(const render::BitmapCacheEntry& entry);

struct EntryPlans {
    std::vector<JobEntry> entries;
    // (bitmap, rectangles) of the entries redrawn in parts, in drawing order.
    std::vector<std::pair<render::BitmapHandle, std::vector<damage::Rect>>> changed;
};
// Plans every entry: `tracking` is false when partial redraws are off (or the
// layer cannot track damage).
EntryPlans plan_entries(std::vector<render::BitmapCacheEntry> entries, bool tracking, uint64_t threads);

// The clear colour as opaque when its alpha is 255.
inline bool opaque(render::Color c) { return c.a == 255; }

}  // namespace vindle::render_software
