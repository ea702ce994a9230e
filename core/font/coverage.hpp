#pragma once
// The glyph coverage rasteriser of fitted text: outlines in device pixels are
// accumulated as signed area per pixel; the running sum in row order is each
// pixel's coverage (non-zero style, |sum| capped at 1). Then the size- and
// colour-dependent contrast step turns coverage into alpha.

#include <cstdint>
#include <vector>

#include "core/font/fit.hpp"

namespace vindle::font {

class CoverageGrid {
public:
    CoverageGrid(uint32_t width, uint32_t height);
    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    // A line in grid pixels; parts outside the grid's rows are dropped, x is
    // clamped to the grid.
    void line(FitPoint p0, FitPoint p1);
    // Curves, flattened into lines finely enough for a pixel grid.
    void quad(FitPoint p0, FitPoint c, FitPoint p1);
    void cubic(FitPoint p0, FitPoint c1, FitPoint c2, FitPoint p1);
    // Every contour from its start, translated by (dx, dy).
    void fill(const std::vector<FittedContour>& contours, float dx, float dy);
    // Coverage 0 .. 1 per pixel, row by row.
    std::vector<float> coverage() const;

private:
    uint32_t width_, height_;
    std::vector<float> area_;  // one extra cell: contributions right of the last pixel
};

// The contrast correction k for a vertical em of `em_px` pixels.
float contrast_for(float em_px, bool light);
// Alpha 0 .. 255 of a coverage after the contrast step.
uint8_t coverage_alpha(float coverage, float k);

}  // namespace vindle::font

#include <span>

#include "render/shape.hpp"

namespace vindle::font {

// What identifies one raster of a glyph.
struct FittedKey {
    uint32_t scale_x = 0;  // matrix a with 20 fraction bits
    uint32_t scale_y = 0;  // matrix d
    uint8_t grid_fit = 0;  // 0 none, 1 pixel, 2 subpixel
    uint8_t phase = 0;     // quarter pixels, 0 .. 3
    bool light = false;    // light text (luminance above 0.5)
    friend bool operator==(const FittedKey&, const FittedKey&) = default;
};

// One glyph rasterised for the pixel grid: premultiplied white, placed at
// (tx, ty) twips from the glyph origin's whole pixel.
struct GlyphRaster {
    enum class Kind : uint8_t { Bitmap, Empty, Outline };
    Kind kind = Kind::Empty;
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t tx = 0;
    int32_t ty = 0;
    std::vector<uint8_t> rgba;
};

// The glyph's fill paths (glyph units) at the key's scale and phase, fitted to
// the grid for an em of `size` glyph units, with the contrast step applied.
// Empty: nothing visible; Outline: larger than 384 pixels (draw as a vector).
GlyphRaster rasterize(std::span<const std::vector<render::DrawCommand>> paths, const FittedKey& key,
                      float size);

}  // namespace vindle::font
