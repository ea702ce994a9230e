/*
 * Translates a movie's quit and fullscreen commands into events for the window's loop; the return
 * value says whether the command was recognised.
 */
#include "desktop/backends/fscommand.hpp"

namespace vindle::desktop {

bool DesktopFSCommandProvider::on_fs_command(std::string_view command, std::string_view args) {
    if (command == "quit") {
        event_loop_.send(VindleEvent(VindleEventKind::Exit));
        return true;
    }
    if (command == "fullscreen") {
        if (args == "true")
            event_loop_.send(VindleEvent(VindleEventKind::EnterFullscreen));
        else if (args == "false")
            event_loop_.send(VindleEvent(VindleEventKind::ExitFullscreen));
        // Other arguments, such as "1", send nothing yet still count as handled.
        return true;
    }
    return false;
}

}  // namespace vindle::desktop
