#pragma once
// Shape registration: each fill and stroke path of a shape becomes, once, a
// ready-to-draw item (a path in pixels, its bounds and a paint source).

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "render/backend.hpp"
#include "render/shape.hpp"
#include "render/software/raster/shape.hpp"

namespace vindle::render_software {

// The backend's shape handle object: the render model's handle over the
// drawing layers' ShapeData.
class SoftShape final : public render::ShapeHandleImpl, public ShapeData {
public:
    using ShapeData::ShapeData;
    std::string debug_text() const override;
    bool is_missing_bitmaps() const override { return false; }
    bool needs_remaking() const override { return false; }
    bool is_fixed() const override { return true; }
};

// The drawing layers' data of a shape handle; none for a handle of another
// renderer. The backend's own handles are told by their exact type first: the
// cross-cast from the handle to its data costs more than the rest of a frame's
// bounds of the shape.
inline const ShapeData* shape_data_of(const render::ShapeHandleImpl& impl) {
    if (typeid(impl) == typeid(SoftShape)) return &static_cast<const SoftShape&>(impl);
    return dynamic_cast<const ShapeData*>(&impl);
}

// The next shape id (the first shape of the process gets 1).
uint64_t next_shape_id();

// Builds the items of `shape`; bitmap fills are looked up through `source`,
// which registers them with `backend`.
render::ShapeHandle register_shape(const render::DistilledShape& shape, render::BitmapSource& source,
                                   render::RenderBackend& backend);

// One fill style's paint source; none when the style cannot be painted (an
// unknown bitmap, warned about).
std::optional<PaintSource> paint_source(const swf::FillStyle& style, render::BitmapSource& source,
                                        render::RenderBackend& backend);

// The commands (twips) as a path in pixels with its bounds (left, top, right,
// bottom); none for fewer than two verbs or bounds that are not finite.
std::optional<std::pair<raster::Path, std::array<float, 4>>> build_path(
    const std::vector<render::DrawCommand>& commands, bool closed);

GradientData gradient_data(const swf::Gradient& gradient, std::optional<float> focal, bool linear);

// 256 stops at (j + 0.5) / 256, the gradient's colour at ratio j.
std::vector<std::pair<float, swf::Color>> ramp_of(const std::vector<swf::GradientRecord>& records,
                                                  bool linear_rgb);

// A fill or gradient matrix (16.16 terms, twips) in pixel units.
raster::Affine pixel_affine(const swf::Matrix& m);

// "Color(0x{r}{g}{b}{a})", each byte two lower-case hex digits.
std::string debug_color(swf::Color c);

}  // namespace vindle::render_software
