#pragma once
// The player's command line: one optional movie and 42 named options, parsed
// into `Opt`. The executable is both the player (with a movie) and the game
// launcher (without one); the launcher writes its children's command lines in
// the same forms.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/backend/navigator.hpp"
#include "core/display_object/stage.hpp"
#include "core/events.hpp"
#include "core/system_settings.hpp"
#include "desktop/settings/settings.hpp"
#include "render/quality.hpp"
#include "url/url.hpp"

namespace vindle::desktop {

// The game-controller buttons (the core's, with their command-line names).
using GamepadButton = vindle::GamepadButton;

// A key code of the input model (13 return, 32 space, 65..90 the letters, ...).
using KeyCode = uint32_t;
struct NamedKeyCode {
    uint8_t code;
    std::string_view name;
};
// The 115 key codes the command line names, in code order.
std::span<const NamedKeyCode> named_key_codes();

// A time span in nanoseconds, never negative.
using Duration = std::chrono::nanoseconds;

// The parsers of the values that no standard conversion reads; each error is the
// message that the command line shows after the value and the option.
std::expected<url::Url, std::string> parse_movie_file_or_url(std::string_view text);
std::expected<StageAlign, std::string> parse_align(std::string_view text);
std::expected<Duration, std::string> parse_duration_seconds(std::string_view text);
std::expected<std::pair<GamepadButton, KeyCode>, std::string> parse_gamepad_button(std::string_view text);

// Decimal numbers as the command line reads them: optional sign, digits with an
// optional fraction and exponent, or inf, infinity, nan in any case. Errors
// "cannot parse float from empty string" and "invalid float literal".
std::expected<double, std::string> parse_f64(std::string_view text);
std::expected<float, std::string> parse_f32(std::string_view text);

struct Opt {
    std::optional<url::Url> movie;
    std::vector<std::string> parameters;
    std::optional<GraphicsBackend> graphics;
    std::optional<PowerPreference> power;
    std::optional<MaxRenderRate> max_render_rate;
    std::optional<GameModePreference> gamemode;
    std::optional<StorageBackend> storage;
    std::optional<double> width;
    std::optional<double> height;
    std::optional<Duration> max_execution_duration;
    std::optional<url::Url> base;
    std::optional<render::StageQuality> quality;
    std::optional<StageAlign> align;
    bool force_align = false;
    std::optional<StageScaleMode> scale;
    std::optional<float> volume;
    bool force_scale = false;
    std::filesystem::path save_directory;
    std::filesystem::path config;
    std::filesystem::path cache_directory;
    std::optional<url::Url> proxy;
    std::vector<std::string> socket_allow;
    std::optional<SocketMode> tcp_connections;
    bool upgrade_to_https = false;
    bool fullscreen = false;
    std::optional<LoadBehavior> load_behavior;
    std::optional<Letterbox> letterbox;
    std::optional<url::Url> spoof_url;
    std::optional<url::Url> referer;
    std::optional<std::string> cookie;
    std::optional<uint8_t> player_version;
    std::optional<PlayerRuntime> player_runtime;
    std::optional<double> frame_rate;
    std::optional<OpenUrlMode> open_url_mode;
    FilesystemAccessMode filesystem_access_mode = FilesystemAccessMode::Ask;
    bool dummy_external_interface = false;
    bool no_gui = false;
    std::optional<std::string> title;
    std::vector<url::Url> companions;
    std::vector<std::string> companion_names;
    bool companion_beside = false;
    std::vector<std::pair<GamepadButton, KeyCode>> gamepad_button;
    bool no_avm2_optimizer = false;
};

// How parsing ended when it gave no `Opt`: the text to print, where, and the
// process's exit status (0 for help and version, 2 for errors).
struct CliExit {
    int status = 2;
    std::string text;
    bool to_stdout = false;
};

// Parses the arguments (the program path first); arguments beginning with
// "-psn_" are skipped.
std::expected<Opt, CliExit> parse_command_line(std::span<const std::string> args);

// As above on the process's arguments; prints and ends the process on help,
// version or an error. Afterwards the value of --cookie is wiped from `argv`, so
// that the process's visible command line does not show it.
Opt parse_command_line_or_exit(int argc, char** argv);

// Overwrites the bytes of every --cookie value in `argv` with zeros.
void scrub_cookie(int argc, char** argv);

// The help text: short (-h) or long (--help).
std::string help_text(bool long_help, std::string_view program);
// "Vindle " + version string, a line break.
std::string version_text();

// The default directories, computed once per process from the home directory
// and the XDG base directories.
struct DefaultDirectories {
    std::filesystem::path config;
    std::filesystem::path save;
    std::filesystem::path cache;
};
const DefaultDirectories& default_directories();

}  // namespace vindle::desktop
