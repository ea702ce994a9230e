#pragma once
// The menu bar: File, View, Controls, Bookmarks, Debug Tools and Help. Items
// that change the window, the movie set or the program's life send
// `VindleEvent`s; dialogs open by filling their slot in `Dialogs`; the open
// movie's settings change on its player. Its two shortcuts (Control+Q and
// F11) act whether or not the bar is shown.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/gui/dialogs/dialogs.hpp"
#include "desktop/settings/launch_options.hpp"
#include "desktop/shell/events.hpp"
#include "frontend-utils/content.hpp"
#include "gui-widgets/widgets.hpp"

namespace vindle::desktop {
class GlobalPreferences;
}

namespace vindle::desktop::gui {

class GuiPlayer;

// Whether a recent entry is listed: not the placeholder of an unreadable
// entry, and for a file URL, something exists at its local path.
bool recent_is_available(const frontend_utils::Recent& recent);

// The addresses the Help menu opens.
struct HelpPages {
    std::string discord, tracker, sponsor, translate;
    static const HelpPages& current();
};

class MenuBar {
public:
    MenuBar(const GlobalPreferences* preferences, EventLoopProxy proxy, LaunchOptions default_launch_options);

    // Before anything is drawn, also while the bar is hidden: Control+Q sends
    // `Exit`, F11 toggles fullscreen. Consumed presses reach no widget.
    void consume_shortcuts(GuiPlayer* player);
    // A key press seen between two frames (this toolkit sees only the keys
    // held when a frame starts, and a quick press can come and go between two).
    void note_key_press(int scancode, bool control);

    void show(std::string_view language, gui_widgets::Widgets& widgets, GuiPlayer* player, Dialogs& dialogs);
    void file_menu(std::string_view language, gui_widgets::Widgets& widgets, GuiPlayer* player,
                   Dialogs& dialogs);
    void view_menu(std::string_view language, gui_widgets::Widgets& widgets, GuiPlayer* player);
    void controls_menu(std::string_view language, gui_widgets::Widgets& widgets, GuiPlayer* player,
                       Dialogs& dialogs);

    LaunchOptions default_launch_options;
    std::optional<std::pair<frontend_utils::ContentDescriptor, LaunchOptions>> currently_opened;
    std::optional<std::vector<frontend_utils::Recent>> cached_recents;
    // "recents.toml" (none: no recents).
    std::optional<std::filesystem::path> recents_file;

private:
    void send(VindleEventKind kind);
    const GlobalPreferences* preferences_;
    EventLoopProxy proxy_;
    bool pending_quit_ = false;
    bool pending_fullscreen_ = false;
};

}  // namespace vindle::desktop::gui
