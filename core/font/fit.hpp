#pragma once
// Pixel-grid fitting of one glyph outline already scaled to device pixels (y
// down, baseline at y = 0): `fit` moves the top of a glyph onto a pixel boundary
// (axis Y) or gives vertical stems whole-pixel widths on whole pixels (axis X),
// using the axis-aligned runs that `find_edges` finds in the outline itself.
//
//     std::vector<FittedContour> outline = ...;  // device pixels
//     fit(outline, FitAxis::Y, em_px);
//     fit(outline, FitAxis::X, em_px);

#include <cstdint>
#include <utility>
#include <vector>

namespace vindle::font {

using FitPoint = std::pair<float, float>;

struct Seg {
    enum class Kind : uint8_t { Line, Quad, Cubic };
    Kind kind = Kind::Line;
    FitPoint c1{}, c2{};  // control points (Quad: c1; Cubic: c1, c2)
    FitPoint to{};
};

struct FittedContour {
    FitPoint start{};
    std::vector<Seg> segs;
};

enum class FitAxis : uint8_t { X, Y };

struct Edge {
    float pos = 0;
    float lo = 0;
    float hi = 0;
    float len = 0;
    uint8_t dir = 0;
    friend bool operator==(const Edge&, const Edge&) = default;
};

// Each contour as a closed polyline: curves sampled at t = 1/6 .. 6/6, a last
// point equal to the start dropped.
std::vector<std::vector<FitPoint>> flatten(const std::vector<FittedContour>& contours);
// The aligned runs of the polylines along `axis` (Y: horizontal runs), sorted by
// (dir, pos) and merged.
std::vector<Edge> find_edges(const std::vector<std::vector<FitPoint>>& polylines, FitAxis axis,
                             float min_len);
// Moves the outline's coordinates along `axis` for an em of `size` pixels.
void fit(std::vector<FittedContour>& contours, FitAxis axis, float size);

}  // namespace vindle::font
