#pragma once
// The slot through which the player reaches its debug windows. The windows
// themselves live above the core (core/debug_ui/, on the GUI toolkit); the
// player only holds them, lets the host draw them inside its mutation scope and
// asks them for their outlines after each render.

#include "core/context.hpp"
#include "render/matrix.hpp"

namespace vindle {

class DebugUiHooks {
public:
    virtual ~DebugUiHooks() = default;
    // One GUI frame of the debug windows. `gui_context` is the host's toolkit
    // context, `movie_offset` the vertical offset of the movie's area in the
    // window in physical pixels. True when the picture must be drawn again for
    // the outlines (they are shown, or were shown in the last frame).
    virtual bool show(void* gui_context, UpdateContext& context, double movie_offset) = 0;
    // Outlines what the windows highlight, after the stage is drawn; `context`
    // draws in window space, `stage_transform` maps stage twips there.
    virtual void draw_debug_rects(RenderContext& context, const render::Matrix& stage_transform) = 0;
};

}  // namespace vindle
