#pragma once
// The complete set of choices with which one movie is started in the window:
// the movie's player options and the desktop's own choices.

#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "desktop/settings/global_preferences.hpp"
#include "frontend-utils/player_options.hpp"

namespace vindle::desktop {

struct CompanionMovie {
    url::Url url;
    std::optional<std::string> name;  // the tab's name; none shows the file name
};

struct LaunchOptions {
    frontend_utils::PlayerOptions player_options;
    std::filesystem::path save_directory;
    std::filesystem::path cache_directory;
    std::vector<CompanionMovie> companions;
    std::optional<url::Url> proxy;
    std::optional<std::string> title;
    std::unordered_set<std::string> socket_allow;
    std::unordered_map<GamepadButton, KeyCode> gamepad_button_mapping;
    bool fullscreen = false;
    bool avm2_optimizer_enabled = true;
    bool auto_scale = true;
    bool partial_redraw = true;
    bool companion_beside = false;
    FilesystemAccessMode filesystem_access_mode = FilesystemAccessMode::Ask;
    // Smooth Motion as saved; none when the file leaves the choice to the player.
    std::optional<bool> frame_interpolation;
    // None when the command line does not choose.
    std::optional<SocketMode> tcp_connections;

    // Built from the command line and the saved switches; the partial-redraw
    // switch VINDLE_PARTIAL_REDRAW (on/off) wins over the saved preference.
    static LaunchOptions from(const GlobalPreferences& prefs);
    // As above with the switch's value given (none: unset).
    static LaunchOptions from(const GlobalPreferences& prefs, std::optional<bool> partial_redraw_switch);
};

// The VINDLE_PARTIAL_REDRAW switch: trimmed "on", "true", "1" or "off", "false", "0".
// The options of a companion movie: the main options with the companion URL's
// query as movie parameters, no base or spoofed URL, the companion's name as
// title and no companions of its own.
LaunchOptions companion_options(const LaunchOptions& main, const CompanionMovie& companion);

std::optional<bool> partial_redraw_switch();

}  // namespace vindle::desktop
