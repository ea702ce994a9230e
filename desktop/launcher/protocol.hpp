#pragma once
// The launcher page protocol: the page script's placeholders, the message
// lines the script posts and which of them count, the scripts the launcher
// runs in the page, and what the web view may navigate to.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/launcher/events.hpp"

namespace vindle::desktop::launcher {

// The text in double quotes with JavaScript escapes, read back as the same text.
std::string js_string(std::string_view text);

// "scheme://host[:port]" of the URL, or empty when it has none. A page that is
// not https gets the launcher API only on a loopback host: an empty origin otherwise.
std::string page_origin(std::string_view url);

// The GAME_URLS object literal of "key=url, key=url".
std::string game_urls_script(std::string_view text);

struct ScriptValues {
    std::string origin;
    std::string token;  // the per-run secret every message line starts with
    bool smooth_motion = false;
    bool auto_scale = true;
};

// The page script with its placeholders filled in.
std::string page_script(const ScriptValues& values);

// The event a message asks for, or none.
std::optional<LauncherEvent> interop_request(std::string_view text);

// A message counts only while the main frame shows the page's origin and when
// its first line is the run's token; the answer is the message without that line.
std::optional<std::string_view> accept_message(const std::string& origin, const std::string& token,
                                               std::string_view main_frame_url, std::string_view message);

enum class Navigation { allow, refuse, open_outside };
Navigation navigation_decision(std::string_view url);

// The scripts run in the page.
std::string starting_script(std::string_view url, const std::optional<std::string>& name, bool on);

// Smooth Motion and "lower resolution when slow" in the player's preferences file.
std::optional<std::filesystem::path> player_preferences_path();
bool smooth_motion();
bool auto_scale();
std::expected<void, std::string> set_smooth_motion(bool on);
std::expected<void, std::string> set_auto_scale(bool on);
// Removes the players' HTTP cache on a thread of its own.
void clear_player_cache();

}  // namespace vindle::desktop::launcher
