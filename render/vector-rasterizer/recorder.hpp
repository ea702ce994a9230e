#pragma once
// The recorded scene: fills, layers and the node tree that orders them.

#include <cstdint>
#include <optional>
#include <vector>

#include "render/vector-rasterizer/filter.hpp"
#include "render/vector-rasterizer/paint.hpp"
#include "render/vector-rasterizer/strips.hpp"

namespace vindle::tarnstrip_cpu {

struct Node {
    enum class Tag : uint32_t { Fills = 0, Layer = 1 };
    Tag tag;
    uint32_t a;  // first fill, or layer index
    uint32_t b;  // end fill
};

struct RecordedFill {
    uint8_t thread_idx = 0;
    uint32_t strip_start = 0, strip_end = 0;
    Paint paint;
    BlendMode blend_mode;
    SharedMask mask;
    // Whole bands [rect_band0, rect_band1) covered from pixel column rect_x0 to
    // rect_x1, with no coverage bytes (a pixel-aligned rectangle); the strips
    // hold only the rest of the fill. None when rect_band1 <= rect_band0.
    uint16_t rect_x0 = 0, rect_x1 = 0, rect_band0 = 0, rect_band1 = 0;
};

struct LayerClip {
    uint32_t strip_start = 0, strip_end = 0;
    uint8_t thread_idx = 0;
    std::optional<BBox> bbox;
};

struct FilterPlacement {
    BBox pixmap_box, dest_box;
    uint16_t src_x = 0, src_y = 0;
};

struct RecordedLayer {
    std::optional<LayerClip> clip;
    BlendMode blend_mode;
    float opacity = 1.0f;
    SharedMask mask;
    std::optional<FilterDesc> filter;
    FilterPlacement placement;
    uint32_t depth = 0;
    std::vector<Node> nodes;
    std::optional<BBox> bbox;  // while open: what was drawn in it; once closed: its box
};

struct Recorder {
    std::vector<Node> nodes;
    std::vector<RecordedFill> draws;
    std::vector<RecordedLayer> layers;
    std::vector<uint32_t> filter_layers;
    std::vector<uint32_t> open_layers;
    uint16_t scene_width = 0, scene_height = 0;
    uint16_t largest_layer_w = 0, largest_layer_h = 0;
    uint16_t largest_filter_w = 0, largest_filter_h = 0;

    std::vector<Node>& current_nodes() {
        return open_layers.empty() ? nodes : layers[open_layers.back()].nodes;
    }
    void clear();
};

}  // namespace vindle::tarnstrip_cpu
