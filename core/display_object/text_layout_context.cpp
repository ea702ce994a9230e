/*
 * Works out the stage scale text is laid out at and builds the layout context that carries it. The
 * update overload, and the render overload when the render brings no scale of its own, both end in
 * the stage-and-renderer function, so the two paths measure alike for the same stage and renderer.
 */
#include "core/display_object/text_layout_context.hpp"

#include <cmath>

#include "base/fatal.hpp"
#include "core/backend/ui.hpp"
#include "core/context.hpp"
#include "core/display_object/stage.hpp"
#include "render/backend.hpp"

namespace vindle::display_object {

std::pair<float, float> text_stage_scale(const Stage* stage, const render::RenderBackend* renderer) {
    if (stage == nullptr) return {1.0f, 1.0f};
    const render::Matrix& view = stage->view_matrix();
    float factor = 1.0f;
    if (renderer != nullptr) {
        const float f = static_cast<float>(renderer->viewport_dimensions().scale_factor);
        // A zero factor would make the divisions below infinite or NaN. With view.a at 3 and a
        // factor of 2, the result is 1.5.
        if (std::isfinite(f) && f > 0.0f) factor = f;
    }
    return {view.a / factor, view.d / factor};
}

std::pair<float, float> text_stage_scale(const UpdateContext& context) {
    return text_stage_scale(context.stage.get(), context.renderer);
}

std::pair<float, float> text_stage_scale(const RenderContext& context) {
    if (context.stage_scale)
        return {static_cast<float>(context.stage_scale->first),
                static_cast<float>(context.stage_scale->second)};
    return text_stage_scale(context.stage.get(), context.renderer);
}

html::LibraryLayoutContext update_layout_context(UpdateContext& context) {
    // Static, so it outlives the layout context returned from here.
    static NullUiBackend no_ui;
    if (context.library == nullptr) fatal("a text layout needs the player's library");
    return html::LibraryLayoutContext(context.gc(), *context.library, context.ui ? *context.ui : no_ui,
                                      text_stage_scale(context));
}

}  // namespace vindle::display_object
