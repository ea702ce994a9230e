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
