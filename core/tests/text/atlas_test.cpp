// The glyph atlas (pages, padding, the page limit, freeing) and fitted glyphs:
// the per-glyph raster cache with its eviction and denial rules.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "core/font/atlas.hpp"
#include "core/font/fitted.hpp"
#include "render/commands.hpp"

namespace vindle::font {
namespace {

using render::Bitmap;
using render::BitmapFormat;
using swf::Twips;

// The same value goes into all four channels, so the default 0xFF also makes each pixel fully
// opaque. That lets a test tell a glyph from its transparent frame by alpha alone.
Bitmap solid(uint32_t w, uint32_t h, uint8_t v = 0xFF) {
    return Bitmap(w, h, BitmapFormat::Rgba, std::vector<uint8_t>(size_t{w} * h * 4, v));
}

// Rows are found with the page's own width, not the glyph's, and alpha is the fourth byte of each
// four-byte pixel.
uint8_t alpha_at(const render::BitmapAtlas& page, uint32_t x, uint32_t y) {
    const Bitmap& b = page.bitmap();
    return b.data()[(size_t{y} * b.width() + x) * 4 + 3];
}

TEST(FontAtlas, PaddedAllocationsAndTheGlyphRegion) {
    FontAtlas atlas;
    auto g = atlas.add(solid(5, 3), Twips(-20), Twips(40));
    ASSERT_TRUE(g.has_value());
    const FontAtlasGlyphData& d = **g;
    const auto alloc = d.atlas.pixel_region();
    // One pixel of padding goes on each side, so a 5 x 3 bitmap takes 7 x 5 and its region starts
    // one pixel in from the corner of the allocation.
    EXPECT_EQ(alloc.width(), 7u);
    EXPECT_EQ(alloc.height(), 5u);
    EXPECT_EQ(d.atlas_region.width(), 5u);
    EXPECT_EQ(d.atlas_region.height(), 3u);
    EXPECT_EQ(d.atlas_region.x_min, alloc.x_min + 1);
    EXPECT_EQ(d.atlas_region.y_min, alloc.y_min + 1);
    EXPECT_EQ(d.tx.get(), -20);
    EXPECT_EQ(d.ty.get(), 40);
    ASSERT_EQ(atlas.data().pages.size(), 1u);
    const auto& page = atlas.data().pages[0];
    EXPECT_EQ(page.bitmap().width(), 512u);
    // The frame around the glyph stays transparent; the glyph is copied.
    for (uint32_t y = alloc.y_min; y < alloc.y_max; ++y)
        for (uint32_t x = alloc.x_min; x < alloc.x_max; ++x) {
            const bool inner = x >= d.atlas_region.x_min && x < d.atlas_region.x_max &&
                               y >= d.atlas_region.y_min && y < d.atlas_region.y_max;
            ASSERT_EQ(alpha_at(page, x, y), inner ? 0xFF : 0) << x << "," << y;
        }
}

TEST(FontAtlas, SixteenPagesAtMostThenFull) {
    FontAtlas atlas;
    atlas.data().page_width = 16;
    atlas.data().page_height = 16;
    // The handles must stay alive here: letting go of one is what gives its rectangle back to the
    // page.
    std::vector<FontAtlasGlyph> kept;
    for (int i = 0; i < 16; ++i) {
        auto g = atlas.add(solid(14, 14), Twips(0), Twips(0));  // 16 x 16 with padding: a page each
        ASSERT_TRUE(g.has_value()) << i;
        kept.push_back(*g);
    }
    EXPECT_EQ(atlas.data().pages.size(), 16u);
    // Using up the last page does not raise the flag. It takes a refused add, even of a 1 x 1
    // bitmap, which needs 3 x 3 with its padding.
    EXPECT_FALSE(atlas.full());
    EXPECT_FALSE(atlas.add(solid(1, 1), Twips(0), Twips(0)).has_value());
    EXPECT_TRUE(atlas.full());
    EXPECT_EQ(atlas.data().pages.size(), 16u);

    // Freed glyphs leave their pages empty; only empty pages go, the others keep their order.
    const render::BitmapAtlas third = atlas.data().pages[2];
    // Glyph i sits alone on page i. This frees pages 0 and 1, and index 5 of what is left is glyph
    // 7, so three of the sixteen pages go and the former page 2 comes first.
    kept.erase(kept.begin(), kept.begin() + 2);
    kept.erase(kept.begin() + 5);
    atlas.release_empty_pages();
    ASSERT_EQ(atlas.data().pages.size(), 13u);
    EXPECT_EQ(atlas.data().pages[0].debug_text(), third.debug_text());
    // A bitmap larger than the page size gets a page of its own size.
    atlas.set_full(false);
    // The refused add left the full flag up, so it is cleared first. With padding, 30 x 20 becomes
    // 32 x 22, more than the 16 x 16 pages set above.
    auto big = atlas.add(solid(30, 20), Twips(0), Twips(0));
    ASSERT_TRUE(big.has_value());
    EXPECT_EQ(atlas.data().pages.back().bitmap().width(), 32u);
    EXPECT_EQ(atlas.data().pages.back().bitmap().height(), 22u);
}

// ---- the fitted cache ----

FillPaths square_paths() {
    using namespace render;
    auto p = [](int32_t x, int32_t y) { return TwipsPoint{Twips(x), Twips(y)}; };
    return {
        {MoveTo{p(0, -700)}, LineTo{p(500, -700)}, LineTo{p(500, 0)}, LineTo{p(0, 0)}, LineTo{p(0, -700)}}};
}

// Steps of 64 in the first field keep the keys apart while the rest stays equal: n = 1 gives
// 262208, n = 5000 gives 582144.
FittedKey key_n(uint32_t n) { return FittedKey{(1u << 18) + n * 64, 1u << 18, 0, 0, false}; }

// Ties a glyph cache to an atlas and counts in asked how often the outline was requested. An
// unchanged count shows that a lookup was answered without fetching the paths.
struct Cache {
    FittedGlyphs glyphs;
    FontAtlas atlas;
    int asked = 0;
    std::optional<fitted::Raster> get(const FittedKey& k, uint32_t frame) {
        return glyphs.get(k, frame, atlas, 1024.0f, [&] {
            ++asked;
            return square_paths();
        });
    }
    // Looks at the entries directly, since a get would update the drawn frame or create the entry.
    // It dereferences sizes(), so a get that set up the cache has to come first.
    bool has(const FittedKey& k) const {
        const auto& e = glyphs.sizes()->entries;
        return std::any_of(e.begin(), e.end(), [&](const FittedEntry& x) { return x.key == k; });
    }
};

TEST(FittedCache, FoundAgainWithoutRasterising) {
    Cache c;
    auto r = c.get(key_n(0), 1);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->kind, fitted::Raster::Kind::Glyph);
    EXPECT_EQ(c.asked, 1);
    auto again = c.get(key_n(0), 2);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->glyph, r->glyph);
    EXPECT_EQ(c.asked, 1);
    // A hit moves the entry's drawn frame from 1 to 2, which later decides its age for eviction,
    // while made counts rasters and stays at 1.
    EXPECT_EQ(c.glyphs.sizes()->entries[0].drawn, 2u);
    EXPECT_TRUE(c.glyphs.sizes()->entries[0].used);
    EXPECT_EQ(c.glyphs.sizes()->made, 1);
}

TEST(FittedCache, TheSixtyFifthKeyEvictsTheOneDrawnLongestAgo) {
    Cache c;
    // Frames 10 to 73 give the 64 entries strictly rising ages, so the eviction order is known:
    // key 0 first, then key 1.
    for (uint32_t i = 0; i < 64; ++i) ASSERT_TRUE(c.get(key_n(i), 10 + i));
    c.get(key_n(0), 80);  // key 0 drawn again: key 1 is now the oldest
    ASSERT_TRUE(c.get(key_n(64), 90));
    EXPECT_EQ(c.glyphs.sizes()->entries.size(), 64u);
    EXPECT_FALSE(c.has(key_n(1)));
    EXPECT_TRUE(c.has(key_n(0)));
    EXPECT_TRUE(c.has(key_n(64)));
    // The evicted raster's rectangle went back to the atlas page.
    EXPECT_EQ(c.atlas.data().pages.size(), 1u);

    // Every entry drawn in the current frame: none is evicted.
    Cache d;
    // With all entries drawn in frame 7 there is no older one to give up, so the limit of 64
    // yields and the cache grows to 65.
    for (uint32_t i = 0; i < 65; ++i) ASSERT_TRUE(d.get(key_n(i), 7));
    EXPECT_EQ(d.glyphs.sizes()->entries.size(), 65u);
}

TEST(FittedCache, AfterTwoHundredFiftySixRastersNewKeysWaitAFrame) {
    Cache c;
    for (uint32_t i = 0; i < 256; ++i) ASSERT_TRUE(c.get(key_n(i), 1000 + i)) << i;
    // made counts rasters over the life of the cache, including those evicted since, so it reaches
    // 256 although far fewer entries are held.
    EXPECT_EQ(c.glyphs.sizes()->made, 256);
    const int asked = c.asked;
    const FittedKey fresh = key_n(5000);
    EXPECT_FALSE(c.get(fresh, 2000).has_value());  // remembered, drawn as a vector
    EXPECT_FALSE(c.get(fresh, 2000).has_value());  // same frame: still a vector
    // The second request in frame 2000 finds the existing denial and adds no duplicate. The
    // outline is not fetched for a denied key either, so asked stays put.
    EXPECT_EQ(c.glyphs.sizes()->denied.size(), 1u);
    EXPECT_EQ(c.asked, asked);
    auto r = c.get(fresh, 2001);  // asked for again in a later frame
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->kind, fitted::Raster::Kind::Glyph);
    EXPECT_TRUE(c.glyphs.sizes()->denied.empty());
    EXPECT_EQ(c.asked, asked + 1);
    // At most 32 denials, the oldest dropped first.
    for (uint32_t i = 0; i < 33; ++i) EXPECT_FALSE(c.get(key_n(6000 + i), 3000));
    // Keys 6000 to 6032 are 33 denials, one too many, so 6000 is dropped and 6001 moves to the
    // front.
    ASSERT_EQ(c.glyphs.sizes()->denied.size(), 32u);
    EXPECT_EQ(c.glyphs.sizes()->denied.front().first, key_n(6001));
}

TEST(FittedCache, FullAtlasFallsBackWithoutCaching) {
    Cache c;
    c.atlas.set_full(true);
    EXPECT_FALSE(c.get(key_n(0), 1).has_value());
    // The flag is tested before the outline is requested, so a full atlas costs no path lookup.
    EXPECT_EQ(c.asked, 0);
    // An atlas that runs full while adding: the vector this time, nothing kept.
    Cache d;
    // Here the flag is still down at the start, so the raster is made and counted; the add then
    // fails, raises the flag and leaves no entry.
    d.atlas.data().max_pages = 0;
    EXPECT_FALSE(d.get(key_n(0), 1).has_value());
    EXPECT_TRUE(d.atlas.full());
    EXPECT_TRUE(d.glyphs.sizes()->entries.empty());
    EXPECT_EQ(d.glyphs.sizes()->made, 1);
}

TEST(FittedCache, EmptyAndOversizedRastersAreCached) {
    Cache c;
    auto r = c.glyphs.get(key_n(0), 1, c.atlas, 1024.0f, [] { return FillPaths{}; });
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->kind, fitted::Raster::Kind::Empty);
    // 700 glyph units at 16 x scale: far beyond 384 pixels.
    const FittedKey huge{16u << 20, 16u << 20, 0, 0, false};
    // Empty and Outline are results with a value, unlike the nullopt of a denial, so both are
    // stored and neither takes space in the atlas.
    auto o = c.get(huge, 1);
    ASSERT_TRUE(o.has_value());
    EXPECT_EQ(o->kind, fitted::Raster::Kind::Outline);
    EXPECT_EQ(c.glyphs.sizes()->entries.size(), 2u);
    EXPECT_TRUE(c.atlas.data().pages.empty());
}

TEST(FittedCache, RetainDrawnInDropsTheRest) {
    Cache c;
    c.get(key_n(0), 1);
    c.get(key_n(1), 2);
    c.glyphs.retain_drawn_in(2);
    ASSERT_EQ(c.glyphs.sizes()->entries.size(), 1u);
    EXPECT_TRUE(c.has(key_n(1)));
    // Copies of a glyph start with a cache of their own.
    FittedGlyphs copy = c.glyphs;
    EXPECT_EQ(copy.sizes(), nullptr);
}

TEST(FittedCache, TheSwitchIsOffOnlyForZero) {
    EXPECT_TRUE(fitted_text_switch(std::nullopt));
    EXPECT_FALSE(fitted_text_switch(std::string("0")));
    EXPECT_TRUE(fitted_text_switch(std::string("off")));
    EXPECT_TRUE(fitted_text_switch(std::string("")));
    EXPECT_TRUE(fitted_text_switch(std::string("1")));
}

TEST(FittedRaster, TheAtlasHoldsTheRasterisedBitmap) {
    FontAtlas atlas;
    const FillPaths paths = square_paths();
    const FittedKey key{1u << 18, 1u << 18, 1, 3, false};
    // The direct raster is the reference. The overload that takes an atlas must give the same
    // offsets, size and pixels.
    const GlyphRaster direct = rasterize(paths, key, 1024.0f);
    ASSERT_EQ(direct.kind, GlyphRaster::Kind::Bitmap);
    const fitted::Raster r = rasterize(paths, key, atlas, 1024.0f);
    ASSERT_EQ(r.kind, fitted::Raster::Kind::Glyph);
    const FontAtlasGlyphData& g = *r.glyph;
    EXPECT_EQ(g.tx.get(), direct.tx);
    EXPECT_EQ(g.ty.get(), direct.ty);
    ASSERT_EQ(g.atlas_region.width(), direct.width);
    ASSERT_EQ(g.atlas_region.height(), direct.height);
    const Bitmap& page = atlas.data().pages[0].bitmap();
    // The two buffers have different strides: the page is indexed by its own width from the corner
    // of the glyph region, the raster by direct.width from zero.
    for (uint32_t y = 0; y < direct.height; ++y)
        for (uint32_t x = 0; x < direct.width; ++x)
            for (int ch = 0; ch < 4; ++ch)
                ASSERT_EQ(
                    page.data()[((g.atlas_region.y_min + y) * page.width() + g.atlas_region.x_min + x) * 4 +
                                ch],
                    direct.rgba[(y * direct.width + x) * 4 + ch]);
}

}  // namespace
}  // namespace vindle::font
