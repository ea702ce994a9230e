#pragma once
// The layout context text fields lay out with, made from an update or a render.
//
// Device fonts measure at the size they are drawn in device pixels, so every
// layout of a field has to see the same stage scale: the one made while a script
// sets its text, the one made while the user types, and the one made while the
// field draws. Otherwise a field laid out by script lays out again, with other
// metrics, the first time it draws.
//
//     html::LibraryLayoutContext layout = update_layout_context(context);  // context.library set
//     field->set_text(layout, text);

#include <utility>

#include "core/html/layout.hpp"

namespace vindle {
struct UpdateContext;
struct RenderContext;
namespace render {
class RenderBackend;
}
namespace display_object {
class Stage;
}
}  // namespace vindle

namespace vindle::display_object {

// The stage's factors from stage units to device pixels as text layout reads them:
// the view matrix's a and d over the renderer's viewport scale factor (the factor
// counts only when finite and above 0). (1, 1) without a stage.
std::pair<float, float> text_stage_scale(const Stage* stage, const render::RenderBackend* renderer);

// The same for an update and for a render (a render's own stage scale wins).
std::pair<float, float> text_stage_scale(const UpdateContext& context);
std::pair<float, float> text_stage_scale(const RenderContext& context);

// A layout context over the update's library, UI (the null UI when it has none)
// and stage scale. The update must have a library.
html::LibraryLayoutContext update_layout_context(UpdateContext& context);

}  // namespace vindle::display_object
