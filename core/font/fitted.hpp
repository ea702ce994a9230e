#pragma once
// Fitted glyphs: a glyph rasterised on the device pixel grid (fitted, contrast
// corrected, at a quarter-pixel phase) and kept in the glyph atlas. Each glyph
// keeps up to 64 rasters keyed by scale, grid-fit mode, phase and colour class;
// after 256 rasters of one glyph a new key is only rasterised when asked for
// again in a later frame.
//
//     if (auto raster = glyph.fitted.get(key, frame, atlas, size, fill_paths)) ...

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/font/atlas.hpp"
#include "core/font/coverage.hpp"

namespace vindle::font {

namespace fitted {

// The outcome of rasterising one key.
struct Raster {
    enum class Kind : uint8_t {
        Glyph,    // the coverage bitmap is in the atlas
        Empty,    // nothing visible: draw nothing
        Outline,  // larger than 384 pixels: draw the vector outline
        Full,     // the atlas had no room: the vector outline this time (never cached)
    };
    Kind kind = Kind::Empty;
    FontAtlasGlyph glyph;  // Glyph only
};

}  // namespace fitted

struct FittedEntry {
    FittedKey key;
    fitted::Raster glyph;
    bool used = false;
    uint32_t drawn = 0;  // the library's text frame in which it was last drawn
};

// The fitted cache of one glyph.
struct Sizes {
    std::vector<FittedEntry> entries;                    // at most 64
    uint16_t made = 0;                                   // rasters made, saturating
    std::vector<std::pair<FittedKey, uint32_t>> denied;  // at most 32, oldest first
};

inline constexpr size_t MAX_FITTED_ENTRIES = 64;
inline constexpr uint16_t MAX_FREE_RASTERS = 256;
inline constexpr size_t MAX_DENIED = 32;

using FillPaths = std::vector<std::vector<render::DrawCommand>>;

// The `fitted` cache of a glyph: empty until the glyph is first fitted. A copy
// of a glyph starts with an empty cache of its own.
class FittedGlyphs {
public:
    FittedGlyphs() = default;
    FittedGlyphs(const FittedGlyphs&) {}
    FittedGlyphs& operator=(const FittedGlyphs&) {
        sizes_.reset();
        return *this;
    }
    FittedGlyphs(FittedGlyphs&&) noexcept = default;
    FittedGlyphs& operator=(FittedGlyphs&&) noexcept = default;

    // Finds or makes the raster of `key`, marks it drawn in `frame` and gives it;
    // none when the vector path must be used this time (atlas full, denied key,
    // no room). `paths` yields the glyph's fill paths, asked only to make a raster.
    std::optional<fitted::Raster> get(const FittedKey& key, uint32_t frame, FontAtlas& atlas, float size,
                                      const std::function<FillPaths()>& paths);
    // After a frame in which the atlas ran full: drops the entries not drawn in
    // `frame`, and the whole cache when nothing is left in it.
    void retain_drawn_in(uint32_t frame);

    const Sizes* sizes() const { return sizes_.get(); }

private:
    std::unique_ptr<Sizes> sizes_;
};

// Rasterises the fill paths (glyph units) for `key` and places the bitmap in
// the atlas: Glyph, Empty, Outline or (no room) Full.
fitted::Raster rasterize(std::span<const std::vector<render::DrawCommand>> paths, const FittedKey& key,
                         FontAtlas& atlas, float size);

// VINDLE_FITTED_TEXT, read once: on unless set to exactly "0".
bool fitted_text_enabled();
// The rule itself, for a given value of the variable.
bool fitted_text_switch(const std::optional<std::string>& value);

}  // namespace vindle::font
