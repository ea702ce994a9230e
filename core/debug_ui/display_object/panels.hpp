#pragma once
// The panels of the display-object window, drawn by DisplayObjectWindow::show
// (window.cpp); each draws the ImGui widgets over the rows of rows.hpp.

#include <memory>
#include <optional>

#include "core/bitmap/bitmap_data.hpp"
#include "core/context.hpp"
#include "core/debug_ui/display_object.hpp"
#include "core/debug_ui/message.hpp"
#include "core/debug_ui/texture.hpp"
#include "core/display_object/movie_clip.hpp"
#include "core/html/layout.hpp"
#include "core/html/text_format.hpp"

namespace vindle::debug_ui {

// A label of the rectangle that puts it into `hovered` while the pointer is
// over it (and clears `hovered` otherwise); "Invalid", dimmed, leaves it alone.
void bounds_label(const render::TwipsRect& rect, std::optional<render::TwipsRect>& hovered);

// The dimmed label "(hover)" whose tooltip lists every property of `format`,
// unset ones included.
void show_text_format_hover(const html::TextFormat& format);

// The Layout section's routines: one line's body (its grid, its "Characters"
// table and its boxes' sections), one box's grid with its font rows, and one
// line's character table.
void show_edit_text_layout_line(UpdateContext& context, Messages& messages, const html::LayoutLine& line,
                                wstr::WStr text);
void show_edit_text_layout_box(UpdateContext& context, Messages& messages, const html::LayoutBox& box,
                               wstr::WStr text);
void show_edit_text_layout_characters(UpdateContext& context, Messages& messages,
                                      const html::LayoutLine& line, wstr::WStr text);

// The Bitmap panel's picture of `data`: the GUI texture kept in the bitmap's
// preview slot, made from its pixels when the slot is empty (the bitmap
// empties it when its pixels change); none without pixels or GUI textures.
std::shared_ptr<GuiTexture> bitmap_preview_texture(const bitmap::BitmapData& data);

// The frame table of the MovieClip panel alone (the "Frame List" section's body
// without its checkbox); builds only the rows in view.
void show_frame_table(DisplayObjectWindow& window, UpdateContext& context, display_object::MovieClip& clip);
void show_movieclip(DisplayObjectWindow& window, UpdateContext& context, DisplayObject object);
void show_edit_text(DisplayObjectWindow& window, UpdateContext& context, DisplayObject object,
                    Messages& messages);

}  // namespace vindle::debug_ui
