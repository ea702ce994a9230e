/*
 * Makes the fitted rasters of a glyph and caches them per key. On a miss, FittedGlyphs::get asks
 * for the fill paths and calls the atlas overload of rasterize, which draws the bitmap and places
 * it in the atlas. The caller's frame number decides which entry may be evicted and when a refused
 * key may be made, so it must change from one frame to the next.
 */
#include "core/font/fitted.hpp"

#include <algorithm>
#include <cstdlib>

#include "base/numeric.hpp"

namespace vindle::font {

// Unset, empty and values such as "false" or "00" all give true.
bool fitted_text_switch(const std::optional<std::string>& value) { return !(value && *value == "0"); }

bool fitted_text_enabled() {
    static const bool on = [] {
        const char* v = std::getenv("VINDLE_FITTED_TEXT");
        return fitted_text_switch(v ? std::optional<std::string>(v) : std::nullopt);
    }();
    return on;
}

fitted::Raster rasterize(std::span<const std::vector<render::DrawCommand>> paths, const FittedKey& key,
                         FontAtlas& atlas, float size) {
    GlyphRaster r = rasterize(paths, key, size);
    switch (r.kind) {
        case GlyphRaster::Kind::Empty: return fitted::Raster{fitted::Raster::Kind::Empty, nullptr};
        case GlyphRaster::Kind::Outline: return fitted::Raster{fitted::Raster::Kind::Outline, nullptr};
        case GlyphRaster::Kind::Bitmap: break;
    }
    const render::Bitmap bitmap(r.width, r.height, render::BitmapFormat::Rgba, std::move(r.rgba));
    auto g = atlas.add(bitmap, swf::Twips(r.tx), swf::Twips(r.ty));
    if (!g) return fitted::Raster{fitted::Raster::Kind::Full, nullptr};
    return fitted::Raster{fitted::Raster::Kind::Glyph, std::move(*g)};
}

std::optional<fitted::Raster> FittedGlyphs::get(const FittedKey& key, uint32_t frame, FontAtlas& atlas,
                                                float size, const std::function<FillPaths()>& paths) {
    if (!sizes_) sizes_ = std::make_unique<Sizes>();
    Sizes& s = *sizes_;
    auto found =
        std::find_if(s.entries.begin(), s.entries.end(), [&](const FittedEntry& e) { return e.key == key; });
    if (found == s.entries.end()) {
        // Checked before the quota, so a miss on a full atlas neither counts as a raster nor
        // records a denial.
        if (atlas.full()) return std::nullopt;
        // Past the quota a key needs requests in two different frames: asked first in frame 10 it
        // is noted and refused, again in frame 10 it is refused, and in frame 11 it is made and
        // its note removed.
        if (s.made >= MAX_FREE_RASTERS) {
            auto d =
                std::find_if(s.denied.begin(), s.denied.end(), [&](const auto& p) { return p.first == key; });
            if (d == s.denied.end()) {
                if (s.denied.size() >= MAX_DENIED) s.denied.erase(s.denied.begin());
                s.denied.emplace_back(key, frame);
                return std::nullopt;
            }
            if (d->second == frame) return std::nullopt;
            // Asked for again in a later frame: made now. Its place goes to the last pair.
            *d = s.denied.back();
            s.denied.pop_back();
        }
        const FillPaths fill = paths();
        // Stops at the top value, since wrapping to zero would open the free quota again.
        if (s.made < 65535) ++s.made;
        if (s.entries.size() > MAX_FITTED_ENTRIES - 1) {
            // The entry drawn longest ago, never one drawn in this frame.
            std::optional<size_t> victim;
            std::pair<bool, uint32_t> worst{false, 0};
            for (size_t i = 0; i < s.entries.size(); ++i) {
                const FittedEntry& e = s.entries[i];
                if (e.drawn == frame) continue;
                // The unsigned difference stays a correct age even when the frame counter has
                // wrapped.
                const std::pair<bool, uint32_t> score{!e.used, frame - e.drawn};
                if (!victim || score >= worst) {
                    victim = i;
                    worst = score;
                }
            }
            if (victim) s.entries.erase(s.entries.begin() + static_cast<std::ptrdiff_t>(*victim));
        }
        fitted::Raster r = rasterize(fill, key, atlas, size);
        // Full is not stored, so a later call tries again; Empty and Outline are stored and spare
        // the work next time.
        if (r.kind == fitted::Raster::Kind::Full) return std::nullopt;
        s.entries.push_back(FittedEntry{key, std::move(r), false, frame});
        // Taken anew, because push_back may have moved the entries.
        found = s.entries.end() - 1;
    }
    found->used = true;
    found->drawn = frame;
    return found->glyph;
}

void FittedGlyphs::retain_drawn_in(uint32_t frame) {
    if (!sizes_) return;
    std::erase_if(sizes_->entries, [&](const FittedEntry& e) { return e.drawn != frame; });
    // A nonzero made keeps the block alive even without entries, as releasing it would restart the
    // quota.
    if (sizes_->entries.empty() && sizes_->denied.empty() && sizes_->made == 0) sizes_.reset();
}

}  // namespace vindle::font
