#pragma once
// Drawing into bitmap data: `draw` (a display object or another bitmap under a
// transform, through the renderer, or on the CPU for whole-pixel copies),
// `apply_filter` and the CPU colour-transformed copy `blend_and_transform`.

#include <optional>
#include <variant>

#include "core/bitmap/bitmap_data.hpp"
#include "core/display_object/display_object.hpp"
#include "render/filters.hpp"
#include "render/quality.hpp"
#include "render/transform.hpp"

namespace vindle::bitmap {

// What `draw` draws: a display object or a bitmap.
struct DrawSource {
    DisplayObject object;
    BitmapData bitmap;  // used when `object` is empty
};

enum class DrawError : uint8_t { RendererFailed };

// Draws `source` into `target`. `context` supplies the renderer, the library and
// the mutation context (its command list and stack are not used).
std::expected<void, DrawError> draw(RenderContext& context, BitmapData target, DrawSource source,
                                    const render::Transform& transform, bool smoothing,
                                    swf::BlendMode blend_mode, std::optional<render::TwipsRect> clip_rect,
                                    render::StageQuality quality);

void apply_filter(RenderContext& context, BitmapData target, BitmapData source, int32_t src_x, int32_t src_y,
                  int32_t width, int32_t height, int32_t dest_x, int32_t dest_y,
                  const render::Filter& filter);

void blend_and_transform(gc::Mutation& mc, render::RenderBackend* renderer, BitmapData source,
                         BitmapData target, PixelRegion source_region, PixelRegion dest_region,
                         const swf::ColorTransform& ct);

}  // namespace vindle::bitmap
