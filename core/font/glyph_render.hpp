#pragma once
// Drawing glyphs: the outline of an embedded (DefineFont) glyph kept as its tag
// bytes until first drawn, then as a shape registered with the renderer once;
// the render data of every glyph kind, and the draw command of one glyph under
// the context's current transform.
//
//     if (auto data = font::glyph_render_data(glyph.shape, *context.renderer)) ...
//     context.transform_stack->push(glyph_transform);
//     font::render_glyph(glyph.shape, context);
//     context.transform_stack->pop();

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/font/atlas.hpp"
#include "core/font/coverage.hpp"
#include "core/movie/tag_utils.hpp"
#include "render/handles.hpp"
#include "render/matrix.hpp"
#include "render/transform.hpp"
#include "swf/shape.hpp"

namespace vindle {
struct RenderContext;
}

namespace vindle::font {

struct Glyph;
struct GlyphShape;

// The outline of one embedded glyph. It only moves forward: the tag bytes
// (Compact) are parsed into records (Glyph) and then made into a full shape with
// its hull (Shape), each step on first need.
class SwfGlyphOrShape {
public:
    enum class State : uint8_t { Compact, Glyph, Shape };

    // The glyph's SHAPE record as bytes of the movie (to the end of its tag).
    static SwfGlyphOrShape compact(common::SwfSlice bytes);
    // Records decoded already, with the bounds the font stored (if any).
    static SwfGlyphOrShape from_records(std::vector<swf::ShapeRecord> records,
                                        std::optional<swf::Rectangle<swf::Twips>> bounds);

    struct ShapeAndHull {
        const swf::Shape& shape;
        std::optional<render::ShapeHandle>& handle;
        const render::TwipsRect& hull;
    };
    // Advances to the Shape state and gives its parts. A parse failure of the
    // stored bytes is logged once and leaves an empty outline.
    ShapeAndHull shape_and_hull();

    State state() const { return state_; }

private:
    State state_ = State::Glyph;
    common::SwfSlice bytes_;
    std::vector<swf::ShapeRecord> records_;
    std::optional<swf::Rectangle<swf::Twips>> stored_bounds_;
    swf::Shape shape_;
    std::optional<render::ShapeHandle> handle_;
    render::TwipsRect hull_{};
};

// The bounds of a glyph: the stored ones unless absent or a single point, else
// those of its records.
render::TwipsRect glyph_bounds(std::span<const swf::ShapeRecord> records,
                               const std::optional<swf::Rectangle<swf::Twips>>& stored);
// A rectangle holding every pen position of the records (control points too),
// starting from `bounds`.
render::TwipsRect glyph_hull(std::span<const swf::ShapeRecord> records, render::TwipsRect bounds);

// What a glyph needs to be drawn: a shape or a place in a bitmap atlas.
struct GlyphRenderData {
    enum class Kind : uint8_t { Shape, Atlas };
    Kind kind = Kind::Shape;
    std::optional<render::ShapeHandle> shape;  // Shape
    FontAtlasGlyph atlas;                      // Atlas
};

// Registers the glyph's outline with the renderer on first need; none for a
// glyph without outline.
std::optional<GlyphRenderData> glyph_render_data(const GlyphShape& shape, render::RenderBackend& renderer);
// Records the glyph under the top of the context's transform stack (the caller
// has pushed the glyph's own transform).
void render_glyph(const GlyphShape& shape, RenderContext& context);

// Draws an embedded glyph on the device pixel grid: fitted, rasterised at its
// quarter-pixel phase and drawn from the glyph atlas at a whole pixel, when the
// transform is upright and unmirrored, the em at most 96 device pixels, no mask
// is being built and VINDLE_FITTED_TEXT allows it; otherwise as `render_glyph`.
// `grid_fit` is 0 none, 1 pixel, 2 subpixel; `size` the font's em in the glyph's
// own units. The caller has pushed the glyph's transform.
void render_glyph_fitted(const Glyph& glyph, RenderContext& context, uint8_t grid_fit, float size);

// The parts of `render_glyph_fitted` that depend only on the transform: none
// when the glyph must be drawn as a vector.
struct FittedPlacement {
    FittedKey key;
    int32_t origin_x = 0;   // the whole device pixel of the glyph origin
    render::Matrix device;  // the transform in device twips
};
std::optional<FittedPlacement> fitted_placement(const render::Transform& transform,
                                                std::optional<std::pair<double, double>> stage_scale,
                                                uint8_t grid_fit, float size);
// The transform that draws an atlas raster at device twips (px, py): the pixel
// itself, or with a stage scale, stage units chosen so that scaling lands on it.
render::Matrix fitted_device_matrix(int32_t px, int32_t py,
                                    std::optional<std::pair<double, double>> stage_scale);

}  // namespace vindle::font
