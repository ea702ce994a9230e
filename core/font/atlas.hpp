#pragma once
// The glyph atlas: small glyph bitmaps (fitted glyphs) packed into at most 16
// shared RGBA pages of 512 x 512 pixels instead of one texture each. Every glyph
// takes its bitmap's size plus a transparent pixel on each side; dropping the
// last handle to a glyph gives its rectangle back, and pages left empty go when
// `release_empty_pages` runs.
//
//     FontAtlas atlas;
//     if (auto g = atlas.add(bitmap, tx, ty)) ...  // none: the atlas is full
//     atlas.sync_pages(renderer);                 // once per frame

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "render/bitmap/atlas.hpp"
#include "swf/types.hpp"

namespace vindle::font {

struct FontAtlasGlyphData {
    render::BitmapAtlasRegion atlas;   // the allocation, one pixel of padding on every side
    render::PixelRegion atlas_region;  // the glyph's own pixels in the page
    swf::Twips tx{0};                  // offset of the bitmap's left edge from the glyph's whole-pixel origin
    swf::Twips ty{0};                  // offset of its top edge
};

// A shared handle to one glyph in the atlas; the last handle frees its rectangle.
using FontAtlasGlyph = std::shared_ptr<const FontAtlasGlyphData>;

struct FontAtlasData {
    std::vector<render::BitmapAtlas> pages;  // in creation order
    uint32_t page_width = 512;
    uint32_t page_height = 512;
    size_t max_pages = 16;
    bool full = false;  // an add found no room and no page could be made; cleared at the end of the frame
    render::BitmapFormat format = render::BitmapFormat::Rgba;
};

// A shared handle to the player's atlas; copies refer to the same atlas.
class FontAtlas {
public:
    FontAtlas();

    // Places an RGBA bitmap (1 .. 384 pixels each way) in the first page with
    // room, making a new page when every page is full; none, with `full` set,
    // when the page limit is reached.
    std::optional<FontAtlasGlyph> add(const render::Bitmap& bitmap, swf::Twips tx, swf::Twips ty);
    // Drops the pages in which nothing is allocated.
    void release_empty_pages();
    // Registers every page with the renderer on first use and uploads the pixels
    // changed since the last upload.
    void sync_pages(render::RenderBackend& renderer);

    bool full() const { return data_->full; }
    void set_full(bool full) { data_->full = full; }
    FontAtlasData& data() const { return *data_; }

private:
    std::shared_ptr<FontAtlasData> data_;
};

}  // namespace vindle::font
