#pragma once
// The ready-to-draw form of a registered shape, read by both drawing layers:
// its fill and stroke items in pixels, each with its bounds and paint source.
//
// The backend's shape handle implementation derives from `ShapeData` (and from
// render::ShapeHandleImpl); the drawing layers find the data behind a
// ShapeHandle with a dynamic_cast to `ShapeData`.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "render/handles.hpp"
#include "render/software/raster/geometry.hpp"
#include "render/vector-rasterizer/geometry.hpp"
#include "swf/types.hpp"

namespace vindle::render_software {

struct GradientData {
    std::optional<float> focal;  // absent: linear; 0: plain radial; else the focal point
    bool linear = false;         // linear-RGB interpolation (already folded into the stops)
    std::vector<std::pair<float, swf::Color>> stops;  // (position 0..1, colour)
    raster::Spread spread = raster::Spread::Pad;
    raster::Affine transform;  // gradient space to shape pixels
};

struct BitmapPaint {
    render::BitmapHandle handle;
    raster::Affine transform;  // bitmap pixels to shape pixels
    bool smooth = false;
    bool repeat = false;
};

// Solid colour, gradient or bitmap, in this order.
using PaintSource = std::variant<swf::Color, GradientData, BitmapPaint>;

// A value made once, on first use, by whichever thread comes first; the others
// wait for it and then share it. Movable (the cell lives on the heap); a copy
// starts empty and makes its own value when first asked.
template <typename T>
class SetOnce {
public:
    SetOnce() : cell_(std::make_unique<Cell>()) {}
    SetOnce(const SetOnce&) : cell_(std::make_unique<Cell>()) {}
    SetOnce& operator=(const SetOnce&) {
        cell_ = std::make_unique<Cell>();
        return *this;
    }
    SetOnce(SetOnce&&) noexcept = default;
    SetOnce& operator=(SetOnce&&) noexcept = default;
    template <typename Make>
    const T& get_or_init(Make&& make) const {
        std::call_once(cell_->once, [&] { cell_->value = make(); });
        return cell_->value;
    }

private:
    struct Cell {
        std::once_flag once;
        T value{};
    };
    std::unique_ptr<Cell> cell_;
};

struct FillItem {
    raster::Path path;
    std::array<float, 4> bounds{};  // left, top, right, bottom in shape pixels
    SetOnce<tarnstrip_cpu::BezPath> tarnstrip_path;
    bool non_zero = false;  // the fill rule: non-zero winding, else even-odd
    PaintSource source;
};

struct StrokeItem {
    raster::Path path;
    std::array<float, 4> bounds{};  // the path's bounds widened by half the width
    SetOnce<tarnstrip_cpu::BezPath> tarnstrip_path;
    PaintSource source;
    float width = 1;         // pixels
    uint8_t scale_mode = 3;  // bit 0: scales horizontally, bit 1: vertically
    raster::Cap cap = raster::Cap::Round;
    raster::Join join = raster::Join::round();
};

using Item = std::variant<FillItem, StrokeItem>;

// What the drawing layers read of a registered shape.
class ShapeData {
public:
    ShapeData(std::vector<Item> items, uint64_t id) : items(std::move(items)), id(id) {}
    virtual ~ShapeData() = default;

    std::vector<Item> items;
    // The hybrid renderer's GPU copy of the shape (opaque here).
    mutable std::mutex twin_mutex;
    std::shared_ptr<void> twin;
    uint64_t id;  // the shape's cache identifier
};

}  // namespace vindle::render_software
