#pragma once
// Drawing the display tree into a command list.
//
// `render_base` records one display object with everything below it into the
// context's command list. The player calls it for the stage with all three
// options; every other object (children, masks, button states, the sources of
// BitmapData.draw) goes through `render_with_options`. Per object it decides
// whether the object is drawn at all, the transform it is drawn with, whether
// its drawing is gathered for a blend mode, and whether its content is recorded
// directly or as a one-off filtered rendering (drawing into a bitmap).

#include <atomic>

#include "core/context.hpp"
#include "core/display_object/display_object.hpp"

namespace vindle {

struct RenderOptions {
    // An object that is the mask of another object is not drawn.
    bool skip_if_mask = true;
    // The object's transform is pushed around its drawing.
    bool push_transform = true;
    // The pushed transform carries the object's own matrix; otherwise the identity
    // (the caller has already placed the object).
    bool use_own_matrix = true;

    static constexpr RenderOptions all() { return RenderOptions{true, true, true}; }
    static constexpr RenderOptions push_only() { return RenderOptions{false, true, false}; }
};

// Records `object` and its subtree. The transform stack and the command list are
// back to their entry state afterwards, apart from the appended commands.
void render_base(DisplayObject object, RenderContext& context, RenderOptions options);

// `render_base` for every kind but those drawn without it (video).
inline void render_with_options(DisplayObject object, RenderContext& context, RenderOptions options) {
    object->render_with_options(context, options);
}

// Drawing into a bitmap without caches: records `object` as one RenderBitmap of
// its content filtered offscreen at the target bitmap's pixel size. False when
// it did not draw (no filters, too large, no textures); the caller then draws
// plainly. `top` is the transform the object is drawn with.
bool render_filtered_for_draw(DisplayObject object, RenderContext& context, const render::Transform& top,
                              bool in_local_space);

// Set (once per process) when the note about clipping a filtered BitmapData.draw
// to the target bitmap was logged.
extern std::atomic<bool> CLIPPED_NOTE;

}  // namespace vindle
