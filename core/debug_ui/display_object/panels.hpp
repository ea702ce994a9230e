#pragma once
// The panels of the display-object window, drawn by DisplayObjectWindow::show
// (window.cpp); each draws the ImGui widgets over the rows of rows.hpp.

#include <optional>

#include "core/context.hpp"
#include "core/debug_ui/display_object.hpp"
#include "core/debug_ui/message.hpp"
#include "core/display_object/movie_clip.hpp"

namespace vindle::debug_ui {

// A label of the rectangle that puts it into `hovered` while the pointer is
// over it (and clears `hovered` otherwise); "Invalid", dimmed, leaves it alone.
void bounds_label(const render::TwipsRect& rect, std::optional<render::TwipsRect>& hovered);

// The frame table of the MovieClip panel alone (the "Frame List" section's body
// without its checkbox); builds only the rows in view.
void show_frame_table(DisplayObjectWindow& window, UpdateContext& context, display_object::MovieClip& clip);
void show_movieclip(DisplayObjectWindow& window, UpdateContext& context, DisplayObject object);
void show_edit_text(DisplayObjectWindow& window, UpdateContext& context, DisplayObject object,
                    Messages& messages);

}  // namespace vindle::debug_ui
