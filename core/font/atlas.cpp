/*
 * Packs glyph bitmaps into shared pages and hands out handles to their rectangles. `add` tries the
 * pages in creation order and makes a new one only when none has room; `sync_pages` later carries
 * the pixels to the renderer. Copies of an atlas work on one shared `FontAtlasData`, so the pages
 * and the `full` flag are common to them.
 */
#include "core/font/atlas.hpp"

#include <algorithm>
#include <limits>

#include "base/fatal.hpp"

namespace vindle::font {

FontAtlas::FontAtlas() : data_(std::make_shared<FontAtlasData>()) {}

namespace {

FontAtlasGlyph glyph_of(render::BitmapAtlasRegion region, swf::Twips tx, swf::Twips ty) {
    const render::PixelRegion r = region.pixel_region();
    // The allocation less its one-pixel frame.
    auto in = [](uint32_t v) { return v + 1; };
    // Stops at 0 so that an empty region cannot wrap around. An allocation from 0 to 12 leaves the
    // glyph 1 to 11.
    auto out = [](uint32_t v) { return v > 0 ? v - 1 : 0; };
    const render::PixelRegion inner{in(r.x_min), in(r.y_min), out(r.x_max), out(r.y_max)};
    return std::make_shared<const FontAtlasGlyphData>(FontAtlasGlyphData{std::move(region), inner, tx, ty});
}

}  // namespace

std::optional<FontAtlasGlyph> FontAtlas::add(const render::Bitmap& bitmap, swf::Twips tx, swf::Twips ty) {
    FontAtlasData& d = *data_;
    const uint32_t w = bitmap.width() + 2, h = bitmap.height() + 2;
    for (render::BitmapAtlas& page : d.pages) {
        if (auto region = page.allocate(w, h)) {
            region->set_region(bitmap);
            return glyph_of(std::move(*region), tx, ty);
        }
    }
    if (d.pages.size() >= d.max_pages) {
        d.full = true;
        return std::nullopt;
    }
    // A bitmap too large for the default page gets a page grown to fit: 600 pixels across need 602
    // with the frame, so the page is 602 wide instead of 512.
    const uint64_t pw = std::max<uint64_t>(d.page_width, w), ph = std::max<uint64_t>(d.page_height, h);
    constexpr uint64_t I32_MAX = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
    if (pw > I32_MAX || ph > I32_MAX) vindle::fatal("bitmap size");
    const size_t bytes = static_cast<size_t>(pw * ph * (d.format == render::BitmapFormat::Rgb ? 3 : 4));
    render::BitmapAtlas page(render::Bitmap(static_cast<uint32_t>(pw), static_cast<uint32_t>(ph), d.format,
                                            std::vector<uint8_t>(bytes, 0)));
    auto region = page.allocate(w, h);
    if (!region) vindle::fatal("a fresh page sized to fit `bitmap` should fit `bitmap`");
    region->set_region(bitmap);
    d.pages.push_back(page);
    return glyph_of(std::move(*region), tx, ty);
}

void FontAtlas::release_empty_pages() {
    // Makes room under `max_pages` again, but leaves `full` as it is.
    std::erase_if(data_->pages, [](const render::BitmapAtlas& p) { return p.is_empty(); });
}

void FontAtlas::sync_pages(render::RenderBackend& renderer) {
    for (render::BitmapAtlas& page : data_->pages) {
        if (!page.handle_unsynced(renderer)) continue;
        page.sync(renderer);
    }
}

}  // namespace vindle::font
