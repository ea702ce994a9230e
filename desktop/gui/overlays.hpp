#pragma once
// What the window draws over the GUI frame: the renderer notice, the
// redraw-regions overlay, and the choice of the window's pointer shape.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <imgui/imgui.h>

#include "gui-widgets/widgets.hpp"

namespace vindle::desktop::gui {

// Shown while the renderer changes its drawing side. A fixed English text,
// like the log lines that go with it.
inline constexpr std::string_view RENDERER_NOTICE_TEXT = "Adjusting renderer\u2026";

// Draws the renderer notice centred on `centre` (points), above every other
// window and never taking input, at `opacity` (nothing at 0 or less).
void draw_renderer_notice(gui_widgets::Widgets& widgets, ImVec2 centre, float opacity);

// A movie pane for the redraw-regions overlay: its rectangle in points, the
// movie's size in pixels and what its renderer redrew in the last frame.
struct RedrawPane {
    ImVec2 min{0, 0}, max{0, 0};
    float movie_width = 0, movie_height = 0;
    bool whole = false;                           // the whole picture was redrawn
    std::vector<std::array<int32_t, 4>> regions;  // left, top, right, bottom in movie pixels
};

// Whether the overlay is on: "VINDLE_SHOW_REDRAW_REGIONS" is exactly "1"
// (read once).
bool redraw_regions_shown();
// Outlines each pane's redrawn areas on the foreground layer: the whole pane
// in yellow 2 points wide, each region in red 1 point wide. Returns the
// outlined rectangles (points), for tests.
std::vector<std::array<float, 4>> draw_redraw_regions(std::span<const RedrawPane> panes);

// The window's pointer shapes.
enum class PointerShape : uint8_t {
    None,  // hidden
    Arrow,
    Text,
    ResizeAll,
    ResizeNS,
    ResizeEW,
    ResizeNESW,
    ResizeNWSE,
    Hand,
    NotAllowed,
    Progress,
};

// The pointer shape the GUI sets on the window this frame; none: the movie's
// pointer stays (the player sets it). The GUI's own shape applies while it
// wants the pointer; otherwise a main player keeps its pointer, and without
// one the loading indicator's progress pointer shows, else the GUI's shape.
std::optional<PointerShape> window_pointer(bool gui_wants_pointer, ImGuiMouseCursor gui_cursor,
                                           bool main_player, bool loading);

}  // namespace vindle::desktop::gui
