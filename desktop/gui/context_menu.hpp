#pragma once
// The window's own context menu: the player's items for this menu, then the
// desktop's entries, drawn with the GUI toolkit over the movie.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/context_menu.hpp"
#include "core/events.hpp"
#include "desktop/shell/events.hpp"
#include "gui-widgets/widgets.hpp"

namespace vindle::desktop::gui {

// The player's items, their captions as the player gives them: never parsed or
// translated here.
using ContextMenuItem = vindle::ContextMenuItem;

struct ContextMenuPosition {
    float x = 0, y = 0;
};

class ContextMenu {
public:
    ContextMenu(PlayerEvent close_event, std::vector<ContextMenuItem> items)
        : close_event(close_event), items(std::move(items)) {}

    // Draws the menu for this frame; false when its owner must close it (an
    // entry was clicked, the pointer clicked outside it, or Escape).
    bool show(std::string_view language, gui_widgets::Widgets& widgets, const EventLoopProxy& proxy,
              bool fullscreen, bool smooth_motion, bool lower_resolution_when_slow);

    PlayerEvent close_event;
    std::vector<ContextMenuItem> items;
    std::optional<ContextMenuPosition> position;
    bool item_chosen = false;
    // An Escape press the window took for the menu (it may come and go
    // between two frames); the next frame closes the menu.
    bool escape_requested = false;

private:
    // Item i's caption in visual order for `language`: reordered when first
    // drawn and kept with the caption it was made from, so that an open menu
    // does not reorder every caption on every frame.
    const std::string& shown_caption(std::string_view language, size_t i);

    bool shown_ = false;
    std::string shown_language_;
    std::vector<std::pair<std::string, std::string>> shown_captions_;  // caption, as shown
};

// The widest the menu gets, in logical pixels.
inline constexpr float CONTEXT_MENU_MAX_WIDTH = 150.0f;

}  // namespace vindle::desktop::gui
