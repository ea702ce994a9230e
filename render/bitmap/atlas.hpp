#pragma once
// A glyph bitmap atlas: one page of small pictures packed into a single bitmap by a
// guillotine rectangle allocator, the renderer texture made from it, and the
// rectangle of pixels changed since the texture was last brought up to date.
// Atlases and their regions belong to one thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "render/backend.hpp"
#include "render/bitmap/bitmap.hpp"

namespace vindle::render {

// Packs rectangles into a fixed area: free rectangles are split in two by one cut
// each time a rectangle is taken from them. A returned rectangle joins the free
// ones, merged with free neighbours that share a whole side with it.
class GuillotineAllocator {
public:
    struct Rect {
        int32_t x_min, y_min, x_max, y_max;  // maxima exclusive
    };
    struct Allocation {
        uint32_t id;
        Rect rect;
    };
    GuillotineAllocator(int32_t width, int32_t height);
    // None for an empty size or when no free rectangle is large enough.
    std::optional<Allocation> allocate(int32_t width, int32_t height);
    // Gives back a rectangle that `allocate` handed out.
    void release(const Rect& rect);
    // Nothing allocated: the whole area is one free rectangle again.
    bool is_empty() const { return live_ == 0; }
    size_t free_count() const { return free_.size(); }

private:
    std::vector<Rect> free_;
    Rect whole_{0, 0, 0, 0};
    uint32_t next_id_ = 0;
    uint32_t live_ = 0;
};

class BitmapAtlasRegion;

// A shared handle to one atlas; copies refer to the same atlas.
class BitmapAtlas {
public:
    explicit BitmapAtlas(Bitmap bitmap);

    std::optional<BitmapAtlasRegion> allocate(uint32_t width, uint32_t height);
    // The atlas texture, registered first when absent or when the renderer needs it remade.
    std::optional<BitmapHandle> handle_unsynced(RenderBackend& renderer);
    // Uploads the changed pixels to the existing texture.
    void sync(RenderBackend& renderer);

    // BitmapAtlas { ptr: 0x..., width: 16, height: 16, format: Rgba }
    std::string debug_text() const;
    // For tests and the text code's statistics.
    const Bitmap& bitmap() const;
    std::optional<PixelRegion> dirty() const;
    // Nothing is allocated in the page (every region was dropped).
    bool is_empty() const;

private:
    friend class BitmapAtlasRegion;
    struct Cell;
    class Use;
    struct Hold;
    std::shared_ptr<Cell> cell_;
};

// One allocated rectangle of an atlas; copies share it, and dropping the last copy
// gives the rectangle back to the atlas.
class BitmapAtlasRegion {
public:
    // Copies `source` into the region, one pixel in from its top-left corner.
    void set_region(const Bitmap& source) const;
    const BitmapAtlas& atlas() const { return atlas_; }
    uint32_t allocation_id() const { return id_; }
    // The allocated rectangle (maxima exclusive).
    GuillotineAllocator::Rect rect() const { return rect_; }
    PixelRegion pixel_region() const;

private:
    friend class BitmapAtlas;
    BitmapAtlasRegion(BitmapAtlas atlas, uint32_t id, GuillotineAllocator::Rect rect);
    BitmapAtlas atlas_;
    std::shared_ptr<const BitmapAtlas::Hold> hold_;
    uint32_t id_;
    GuillotineAllocator::Rect rect_;
};

}  // namespace vindle::render
