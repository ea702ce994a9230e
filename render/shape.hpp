#pragma once
// The path form of a shape that renderers register: fill and stroke paths of draw
// commands, with references to the source shape's styles. (Conversion from SWF
// shape records, bounds and hit tests: render/shape_geometry.hpp.)

#include <cstdint>
#include <variant>
#include <vector>

#include "render/matrix.hpp"
#include "swf/shape.hpp"

namespace vindle::render {

enum class FillRule : uint8_t { EvenOdd = 0, NonZero = 1 };

enum class LineScaleMode : uint8_t { None = 0, Horizontal = 1, Vertical = 2, Both = 3 };

struct MoveTo {
    TwipsPoint point;
    friend bool operator==(const MoveTo&, const MoveTo&) = default;
};
struct LineTo {
    TwipsPoint point;
    friend bool operator==(const LineTo&, const LineTo&) = default;
};
struct QuadraticCurveTo {
    TwipsPoint control;
    TwipsPoint anchor;
    friend bool operator==(const QuadraticCurveTo&, const QuadraticCurveTo&) = default;
};
struct CubicCurveTo {
    TwipsPoint control_a;
    TwipsPoint control_b;
    TwipsPoint anchor;
    friend bool operator==(const CubicCurveTo&, const CubicCurveTo&) = default;
};
// The variant's index is the command's tag (0 MoveTo ... 3 CubicCurveTo).
using DrawCommand = std::variant<MoveTo, LineTo, QuadraticCurveTo, CubicCurveTo>;

// Style references point into the source shape, which must outlive the path.
struct StrokePath {
    const swf::LineStyle* style = nullptr;
    bool is_closed = false;
    std::vector<DrawCommand> commands;
};
struct FillPath {
    const swf::FillStyle* style = nullptr;
    std::vector<DrawCommand> commands;
    FillRule winding_rule = FillRule::EvenOdd;
};
using DrawPath = std::variant<StrokePath, FillPath>;

struct DistilledShape {
    std::vector<DrawPath> paths;
    TwipsRect shape_bounds{};
    TwipsRect edge_bounds{};
    uint16_t id = 0;

    // Converts a shape's records into fill and stroke paths (render/shape_geometry.cpp).
    // Never fails; the result refers to the shape's styles.
    static DistilledShape from(const swf::Shape& shape);
};

}  // namespace vindle::render
