#pragma once
// Morph shapes (DefineMorphShape, DefineMorphShape2): a start and an end
// version of one shape, decoded into two ordinary shape halves with paired styles.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "swf/error.hpp"
#include "swf/read.hpp"
#include "swf/shape.hpp"

namespace vindle::swf {

struct MorphShape {
    Rectangle<Twips> shape_bounds{};
    Rectangle<Twips> edge_bounds{};
    std::vector<FillStyle> fill_styles;
    std::vector<LineStyle> line_styles;
    std::vector<ShapeRecord> shape;  // without the end record
    friend bool operator==(const MorphShape&, const MorphShape&) = default;
};

struct DefineMorphShape {
    uint8_t version = 1;
    uint16_t id = 0;
    ShapeFlag flags{};
    MorphShape start;
    MorphShape end;
    friend bool operator==(const DefineMorphShape&, const DefineMorphShape&) = default;
};

Result<DefineMorphShape> read_define_morph_shape(Reader& r, uint8_t version);
// (start, end)
Result<std::pair<FillStyle, FillStyle>> read_morph_fill_style(Reader& r);
Result<std::pair<Gradient, Gradient>> read_morph_gradient(Reader& r);

std::string debug_string(const MorphShape& m);
std::string debug_string(const DefineMorphShape& m);

}  // namespace vindle::swf
