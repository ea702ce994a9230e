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
damage::DrawnFrame record_of(const render::CommandList& commands, uint32_t width, uint32_t height,
                             bool opaque);

struct Ordered {
    std::vector<render::BitmapCacheEntry> entries;
    std::vector<size_t> levels;
    bool real = true;
};
// Puts the entries in an order in which every entry comes after the entries
// whose bitmaps it draws, with a level each.
Ordered in_drawing_order(std::vector<render::BitmapCacheEntry> entries);

// Every target (the frame, a cache bitmap) is drawn on one fixed grid of tiles
// from its top left corner, whether it is drawn whole, in parts or on several
// threads. The strip rasterizer works in coordinates relative to the part it
// draws, so its anti-aliasing and paint positions round differently at
// different part origins; drawing the same tiles every time makes a partial
// redraw give exactly the bytes of a whole one, on any number of threads.
// A tile is 4-pixel aligned (the rasterizer's strip height) and a multiple of
// the depth cell width.
inline constexpr int32_t TILE_WIDTH = 256;
inline constexpr int32_t TILE_HEIGHT = 64;

// The tiles of a width × height target that overlap any of the rectangles
// (clamped into the target), row by row, each once.
std::vector<damage::Rect> tiles_of(const std::vector<damage::Rect>& rects, uint32_t width, uint32_t height);

// The parts that redraw the rectangles: one per tile, with clones of the
// commands whose bounds touch the tile (every command when the bounds list
// does not match the commands, or for a command without bounds).
std::vector<Part> tile_parts(const std::vector<std::optional<damage::Rect>>& bounds,
                             const render::CommandList& commands, const std::vector<damage::Rect>& rects,
                             uint32_t width, uint32_t height);

// The whole frame: `Whole` when it is one tile (or too large for the strip
// rasterizer, which then draws nothing), else every tile as parts.
Plan whole_plan(const damage::DrawnFrame& record, render::CommandList commands, uint32_t width,
                uint32_t height);
// Whole, or Bands (every tile; the entry then keeps an empty command list).
EntryPlan whole_entry(render::BitmapCacheEntry& entry, const damage::DrawnFrame& record);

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
// `strips` false (the path drawing layer): entries are drawn whole, never in bands.
EntryPlans plan_entries(std::vector<render::BitmapCacheEntry> entries, bool tracking, bool strips = true);

// The clear colour as opaque when its alpha is 255.
inline bool opaque(render::Color c) { return c.a == 255; }

}  // namespace vindle::render_software
