#pragma once
// What the display-object window shows, computed from the player without the
// GUI: the tabs an object offers, the texts of bounds, matrices, colour
// transforms, frames and focus, the Children filter; and the edits the panels
// make through the core's own operations. The ImGui code in window.cpp and
// movie_clip_panel.cpp only draws these.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/bitmap/bitmap_data.hpp"
#include "core/context.hpp"
#include "core/debug_ui/display_object.hpp"
#include "core/display_object/display_object.hpp"
#include "core/display_object/movie_clip.hpp"
#include "core/focus_tracker.hpp"
#include "swf/types.hpp"
#include "wstr/wstr.hpp"

namespace vindle::debug_ui {

struct DisplayObjectTab {
    DisplayObjectWindow::Panel panel;
    std::string label;
};
// The tabs of an object's window, in the order they are drawn.
std::vector<DisplayObjectTab> display_object_tabs(DisplayObject object);

// A length in pixels with two decimals ("0.50", "-0.25").
std::string pixels_text(swf::Twips twips);
// "x_min, y_min to x_max, y_max" in pixels; none for the invalid rectangle.
std::optional<std::string> bounds_text(const render::TwipsRect& rect);

// The Children filter: the search text lowered in ASCII only, as an engine string.
wstr::WString display_search_term(std::string_view utf8);
// Whether the object's name contains `term`, or a descendant's does.
bool display_object_matches_search(DisplayObject object, wstr::WStr term);

// The "Character" row: the id, with the last export name registered for it.
std::string character_text(UpdateContext& context, DisplayObject object);

// The shortest decimal that reads back as the same f32 ("0.1", "1", "100").
std::string shortest_f32(float v);
// The matrix rows: "tx, ty" in pixels, "b, c", "a, d" in shortest form.
std::string matrix_position_text(const render::Matrix& m);
std::string matrix_rotation_text(const render::Matrix& m);
std::string matrix_scale_text(const render::Matrix& m);

// One channel of a colour transform as a formula ("R = R * 0.5 + 10"); none
// when the channel changes nothing.
std::optional<std::string> summary_color_transform_entry(char name, swf::Fixed8 multiply, int16_t add);
// The whole transform, one formula a line, or "Default".
std::string color_transform_summary(const swf::ColorTransform& ct);
inline constexpr std::array<std::string_view, 15> BLEND_MODE_NAMES = {
    "Normal",   "Layer",  "Multiply", "Screen", "Lighten", "Darken",    "Difference", "Add",
    "Subtract", "Invert", "Alpha",    "Erase",  "Overlay", "HardLight", "Shader"};
// The AVM2 root row: the root found up the parents, none when there is none.
DisplayObject avm2_root_of(DisplayObject object);
// "(alpha)" when the object and its mask both have a bitmap cache, else "(stencil)".
std::string_view mask_kind_text(DisplayObject object);
// The "Tab children enabled" value of a container.
bool tab_children_value(UpdateContext& context, DisplayObject container);

// The "Current Frame" row: the frame, with the nearest label at or before it
// ("12 (intro from frame 10)").
std::string current_frame_text(const display_object::MovieClip& clip);
// The cells of one row of the frame table.
struct FrameRow {
    uint16_t frame = 0;
    std::string scene;
    std::string label;
    bool has_script = false;
    bool current = false;
};
FrameRow frame_row(const display_object::MovieClip& clip, const std::vector<Scene>& scenes, uint16_t frame);
// The rows of the frames `first` to `last` (inclusive, from 1), reading the
// clip's labels once for the whole range.
std::vector<FrameRow> frame_rows(const display_object::MovieClip& clip, const std::vector<Scene>& scenes,
                                 uint16_t first, uint16_t last);

// Focus texts of the Stage panel.
std::string_view focus_highlight_name(FocusHighlight highlight);
// "3." or, for the focused object, "3.*".
std::string tab_order_position(size_t index, bool focused);
// "Clean", "CPU Modified (0,0 to 4,4)" or "GPU Modified (...)".
std::string dirty_state_text(const bitmap::DirtyState& state);

// "Highlightable" of the Interactive panel.
bool is_highlightable(UpdateContext& context, DisplayObject object);
// "Focusable": a clip's own answer, true for the other kinds.
bool is_focusable(UpdateContext& context, DisplayObject object);

// ---- edits, each through the core and under the debug UI's time limit for
// the scripts it starts

// "Visible": hiding drops keyboard focus from the object.
void set_visible_from_ui(UpdateContext& context, DisplayObject object, bool visible);
// "Blend mode": the parent's caches are marked for redraw when it changed.
void set_blend_mode_from_ui(DisplayObject object, BlendMode mode);
// "Cache as Bitmap".
void set_cache_as_bitmap_from_ui(DisplayObject object, bool on);
// "Tab children enabled": the container's own value, else its AVM1 property.
void set_tab_children_from_ui(UpdateContext& context, DisplayObject container, bool on);
// "Tab Enabled": the stored value in an AS3 movie, the AVM1 property otherwise.
void set_tab_enabled_from_ui(UpdateContext& context, DisplayObject object, bool on);
// The tab index of the drag field: the low 32 bits, -1 clears it.
void set_tab_index_from_ui(DisplayObject object, uint64_t value);
// Focus to nothing, then to `object` (none: stays on nothing); a text field of
// an AVM1 movie that then has focus gets its whole text selected.
void focus_from_ui(UpdateContext& context, DisplayObject object);
// The frame table's "Stop" and "Play": a goto, stopped or playing.
void goto_frame_from_ui(UpdateContext& context, display_object::MovieClip& clip, uint16_t frame, bool play);
enum class ClipControl : uint8_t { Stop, Prev, Next };
// The "Stop", "Prev" and "Next" buttons.
void movie_clip_control_from_ui(UpdateContext& context, display_object::MovieClip& clip, ClipControl control);
// "Enabled" and "State" of an AS3 button.
void set_avm2_button_enabled_from_ui(UpdateContext& context, DisplayObject button, bool enabled);

}  // namespace vindle::debug_ui
