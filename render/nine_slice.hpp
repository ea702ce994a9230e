#pragma once
// Nine-slice scaling of vector shapes: every path of a DistilledShape is cut at the
// scaling grid's lines and its points mapped so that the four corner cells keep
// their size, the edge cells scale along one axis and the centre along both.

#include <cstdint>
#include <string>
#include <vector>

#include "render/matrix.hpp"
#include "render/shape.hpp"
#include "swf/shape.hpp"

namespace vindle::render {

// One direction of the grid, in twips of the shape's local space.
struct Axis {
    double bounds_min = 0;
    double bounds_max = 0;
    double grid_min = 0;
    double grid_max = 0;
    double scale = 1;

    // The region a coordinate belongs to: 0 below or on grid_min, 2 on or above grid_max, 1 between.
    int region(double v) const;
    // The coordinate mapped with the formula of `region` (unrounded).
    double map_in(double v, int region) const;
};

struct SlicedShape;

struct NineSlice {
    Axis x;
    Axis y;

    TwipsPoint map(double px, double py) const;
    SlicedShape slice(const DistilledShape& shape, const Matrix& matrix) const;
    std::vector<DrawCommand> slice_commands(const std::vector<DrawCommand>& commands,
                                            const Matrix& matrix) const;
    void slice_line(std::vector<DrawCommand>& out, double x0, double y0, double x1, double y1) const;
};

// NineSlice { x: Axis { bounds_min: 0.0, ... }, y: Axis { ... } }
std::string debug_string(const NineSlice& n);

struct SlicedPath {
    bool is_stroke = false;
    size_t style = 0;  // into fill_styles or line_styles
    FillRule winding_rule = FillRule::EvenOdd;
    bool is_closed = false;
    std::vector<DrawCommand> commands;
};

struct SlicedShape {
    std::vector<swf::FillStyle> fill_styles;
    std::vector<swf::LineStyle> line_styles;
    std::vector<SlicedPath> paths;
    TwipsRect shape_bounds{};
    TwipsRect edge_bounds{};
    uint16_t id = 0;

    // A distilled shape referring to this sliced shape's styles (which must outlive it).
    DistilledShape distilled() const;
};

}  // namespace vindle::render
