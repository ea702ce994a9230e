#pragma once
// Shape tessellation for the GPU renderer: a DistilledShape is prepared on the
// registering thread (styles resolved to plain values, bitmap sizes looked up,
// gradients deduplicated) and then tessellated on a worker thread into a Mesh of
// coloured triangles grouped into draws.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "render/handles.hpp"
#include "render/shape.hpp"
#include "render/tessellator/path_tessellator.hpp"
#include "swf/shape.hpp"

namespace vindle::render {

// Position in pixels; colour r, g, b, a in memory order.
struct Vertex {
    std::array<float, 2> position{};
    swf::Color color{};
    friend bool operator==(const Vertex&, const Vertex&) = default;
};

enum class GradientType : uint8_t { Linear = 0, Radial = 1, Focal = 2 };

// The deduplication key of a gradient fill (its matrix travels with each draw).
struct Gradient {
    std::vector<swf::GradientRecord> records;
    int16_t focal_point = 0;  // raw 8.8; 0 unless focal
    swf::GradientSpread spread = swf::GradientSpread::Pad;
    GradientType gradient_type = GradientType::Linear;
    swf::GradientInterpolation interpolation = swf::GradientInterpolation::Rgb;
    friend bool operator==(const Gradient&, const Gradient&) = default;
};
struct GradientHash {
    size_t operator()(const Gradient& g) const;
};

// A 3 x 3 matrix of columns (a, b, 0), (c, d, 0), (tx, ty, 1).
using Matrix3 = std::array<std::array<float, 3>, 3>;

struct DrawType {
    struct Color {
        friend bool operator==(const Color&, const Color&) = default;
    };
    struct Gradient {
        Matrix3 matrix{};
        size_t gradient = 0;  // index into the mesh's gradient list
        friend bool operator==(const Gradient&, const Gradient&) = default;
    };
    struct Bitmap {
        Matrix3 matrix{};
        uint16_t id = 0;
        bool is_smoothed = false;
        bool is_repeating = false;
        friend bool operator==(const Bitmap&, const Bitmap&) = default;
    };
    std::variant<Color, Gradient, Bitmap> value;
    friend bool operator==(const DrawType&, const DrawType&) = default;
};

struct PreparedPath {
    std::variant<tessellator::FillOptions, tessellator::StrokeOptions> options;
    bool is_closed = false;
    std::vector<DrawCommand> commands;
    DrawType draw_type;
    swf::Color color{};
    bool needs_flush = false;
    bool is_stroke() const { return std::holds_alternative<tessellator::StrokeOptions>(options); }
};

struct PreparedShape {
    std::vector<PreparedPath> paths;
    std::vector<Gradient> gradients;

    // Resolves the shape's styles at drawing scale `scale` (pixels to device pixels).
    PreparedShape(DistilledShape shape, const BitmapSource& bitmap_source, float scale);
    PreparedShape() = default;
};

struct Draw {
    DrawType draw_type;
    std::vector<Vertex> vertices;
    std::vector<uint32_t> indices;
    uint32_t mask_index_count = 0;  // leading indices that belong to fills
};

struct Mesh {
    std::vector<Draw> draws;
    std::vector<Gradient> gradients;
};

// Appends tessellated positions to a draw's vertex list with one colour.
struct VindleVertexCtor {
    swf::Color color;
    Vertex operator()(tessellator::Point p) const { return Vertex{{p.x, p.y}, color}; }
};

class ShapeTessellator {
public:
    ShapeTessellator();
    // Never fails: paths that cannot be tessellated are logged and left out.
    Mesh tessellate(PreparedShape shape);

private:
    void flush(const DrawType& type);
    void fresh_buffers();

    tessellator::FillTessellator fill_;
    tessellator::StrokeTessellator stroke_;
    tessellator::Geometry scratch_;
    tessellator::Path path_;
    std::vector<Draw> draws_;
    std::vector<Vertex> vertices_;
    std::vector<uint32_t> indices_;
    std::optional<uint32_t> mask_index_count_;
    bool is_stroke_ = false;
};

// The shape's bounds grown by the widest stroke's reach.
TwipsRect tessellated_bounds(const DistilledShape& shape, float scale);

// Draw commands as a tessellator path in pixels; only the last subpath is closed,
// and only when `is_closed`.
tessellator::Path commands_to_tessellator_path(std::span<const DrawCommand> commands, bool is_closed);
void commands_to_tessellator_path(std::span<const DrawCommand> commands, bool is_closed,
                                  tessellator::Path& out);

}  // namespace vindle::render
