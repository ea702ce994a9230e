#pragma once
// The display-object inspector's window state and the
// button that opens a display object's window. The windows' panels grow here;
// this holds what the window manager and the outlines rely on.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/context.hpp"
#include "core/debug_ui/display_object/preview/preview.hpp"
#include "core/debug_ui/message.hpp"
#include "render/matrix.hpp"

namespace vindle::debug_ui {

// The outline colours new display-object windows take in turn.
inline constexpr std::array<std::array<float, 3>, 10> DEBUG_RECT_COLORS = {{
    {0.0f, 0.39f, 0.0f},
    {0.0f, 0.0f, 0.55f},
    {0.69f, 0.19f, 0.38f},
    {1.0f, 0.27f, 0.0f},
    {1.0f, 1.0f, 0.0f},
    {0.0f, 1.0f, 0.0f},
    {0.0f, 1.0f, 1.0f},
    {1.0f, 0.0f, 1.0f},
    {0.39f, 0.58f, 0.93f},
    {1.0f, 0.87f, 0.68f},
}};
// The next colour of the process's shared counter.
std::array<float, 3> next_debug_rect_color();

struct DisplayObjectWindow {
    // `Kind` is the kind-specific tab's older name.
    enum class Panel : uint8_t {
        Position,
        Display,
        Children,
        Interactive,
        TypeSpecific,
        Preview,
        Kind = TypeSpecific
    };
    DisplayObjectWindow() : debug_rect_color(next_debug_rect_color()) {}

    bool debug_rect_visible = false;
    std::array<float, 3> debug_rect_color;
    Panel open_panel = Panel::Position;
    // The Children panel's filter (UTF-8).
    std::string search;
    // The text of the Text panel's HTML editor.
    std::string html_text;
    // The frame table follows the current frame.
    bool track_current_frame = false;
    // A frame (from 1) the frame table scrolls to at its next draw.
    std::optional<uint32_t> scroll_to_row;
    // The Preview panel's settings and its last snapshot.
    PreviewPanel preview_panel;
    std::optional<DisplayObjectHandle> hovered_debug_rect;
    std::optional<render::TwipsRect> hovered_bounds;

    // The window's body: the tabs and the open panel (display_object/window.cpp).
    void show(UpdateContext& context, DisplayObject object, Messages& messages);
};

// The window title: the object's summary label.
std::string display_object_title(DisplayObject object);

// A button with the object's summary label that appends `OpenDisplayObject`.
// `hovered` is set to the object while the pointer is over the button.
void open_display_object_button(UpdateContext& context, DisplayObject object, Messages& messages,
                                std::optional<DisplayObjectHandle>* hovered = nullptr);

}  // namespace vindle::debug_ui
