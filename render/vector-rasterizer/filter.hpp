#pragma once
// Layer filters: flood, Gaussian blur, offset and drop shadow on 8-bit
// premultiplied pixmaps.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "render/vector-rasterizer/paint.hpp"

namespace vindle::tarnstrip_cpu {

enum class EdgeMode : uint8_t { Duplicate = 0, Wrap = 1, Mirror = 2, None = 3 };

struct FloodPrimitive {
    Color color;
};
struct BlurPrimitive {
    float std_deviation;
    EdgeMode edge_mode = EdgeMode::None;
};
struct OffsetPrimitive {
    float dx, dy;
};
struct DropShadowPrimitive {
    float dx, dy, std_deviation;
    Color color;
    EdgeMode edge_mode = EdgeMode::None;
    bool composite = true;  // the layer drawn over its shadow; false: shadow only
};
// Primitives this rasterizer does not execute.
struct OtherPrimitive {};
using FilterPrimitive =
    std::variant<FloodPrimitive, BlurPrimitive, OffsetPrimitive, DropShadowPrimitive, OtherPrimitive>;

struct FilterRect {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

struct Filter {
    std::vector<FilterPrimitive> primitives;
    FilterRect filter_expansion;  // how far the result reaches beyond the input
    FilterRect source_expansion;  // how much input around the content is read
};
using SharedFilter = std::shared_ptr<const Filter>;

struct Padding {
    uint16_t left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const Padding&) const = default;
};

struct FilterDesc {
    SharedFilter filter;
    Affine transform;
    Padding filter_pad;
    Padding source_pad;
};

struct FilterContext {
    std::vector<std::shared_ptr<const Pixmap>> slots;
    std::shared_ptr<Pixmap> scratch;

    void set_layer(size_t index, std::shared_ptr<const Pixmap> pixmap) {
        if (slots.size() <= index) slots.resize(index + 1);
        slots[index] = std::move(pixmap);
    }
};

struct PreparedBlur {
    uint64_t n = 0;
    float sigma = 0;
    float kernel[13] = {1};
    uint8_t size = 1;
    EdgeMode edge = EdgeMode::None;
};

PreparedBlur prepare_blur(float std_deviation, const Affine& transform, EdgeMode edge);

// Applies the filter in place; returns the error text when it is refused
// (the layer is then drawn unfiltered).
std::optional<std::string> filter_lowp(const Filter& filter, Pixmap& pixmap, std::shared_ptr<Pixmap>& scratch,
                                       const Affine& transform);

// The filter step of the float pass. A filter layer is drawn into an 8-bit
// pixmap at either precision, so both passes filter the same bytes with the
// same code; this entry only keeps the two passes' call sites apart.
std::optional<std::string> filter_highp(const Filter& filter, Pixmap& pixmap,
                                        std::shared_ptr<Pixmap>& scratch, const Affine& transform);

void apply_blur(Pixmap& pixmap, Pixmap& scratch, uint64_t n, const float* kernel, uint8_t size,
                EdgeMode edge);
void offset_pixels(Pixmap& pixmap, float dx, float dy);

}  // namespace vindle::tarnstrip_cpu
