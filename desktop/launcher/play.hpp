#pragma once
// From a play request to a running player: the movies of a game, the player's
// command line and environment, its starting file and its start.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/launcher/events.hpp"
#include "desktop/launcher/players.hpp"

namespace vindle::url {
class Url;
}

namespace vindle::desktop::launcher {

struct EmbeddedMovie {
    std::string url;
    std::optional<std::string> flashvars;
    std::optional<std::string> name;
    // The URL's query pairs, then the flashvars pairs, read as form data.
    std::vector<std::pair<std::string, std::string>> parameters() const;
    bool operator==(const EmbeddedMovie&) const = default;
};

struct PageMovies {
    EmbeddedMovie main;
    std::vector<EmbeddedMovie> companions;
    std::optional<std::string> title;
    bool companion_beside = false;
};

// Whether the URL (or, with one, the content type) names a SWF movie.
bool is_movie(std::string_view url_text, std::optional<std::string_view> content_type);

// A companion's tab name: its name, else its file name without extension, else its URL.
std::string companion_name(const EmbeddedMovie& movie);

// What a player child is started with.
struct PlayerCommand {
    std::vector<std::string> argv;  // argv[0] is the player executable
    std::vector<std::string> env;   // NAME=value
};

struct PlayRequest {
    Game game;
    std::optional<std::string> cookie;  // a Cookie header value
    std::optional<std::chrono::system_clock::time_point> request_time;
};

// The child's command line and environment. `inherited` is the launcher's own
// environment; inherited VINDLE_LAUNCHER_* entries are dropped. The access
// cookie never goes on the command line: it travels in VINDLE_LAUNCHER_COOKIE,
// scoped to the game's host.
PlayerCommand player_command(const Player& player, const PlayRequest& request, const PageMovies& movies,
                             const std::optional<std::string>& title,
                             const std::optional<std::filesystem::path>& starting_file,
                             const std::vector<std::string>& inherited);

// The process's environment as NAME=value texts.
std::vector<std::string> own_environment();

// A new empty owner-only starting file "<launcher pid>-<id>" in `folder`
// ("starting" in the launcher folder when none is given); none when it cannot be made.
std::optional<std::filesystem::path> starting_file(
    uint64_t id, std::optional<std::filesystem::path> folder = std::nullopt);

// Removes entries of the starting folder older than 60 seconds.
void sweep_starting(const std::filesystem::path& folder);

// Builds the command, starts the child, registers it and starts its waiter.
// The failure text for the user otherwise (the starting file is gone then).
std::expected<void, std::string> start_player(const Player& player, const PlayRequest& request,
                                              const PageMovies& movies,
                                              const std::optional<std::string>& title, EventProxy proxy,
                                              uint64_t starting_id);

// The domain under which the access gateway serves its login pages, and the
// host of Wyvernsong's loader page and movie.
inline constexpr const char* ACCESS_LOGIN_DOMAIN = "cloudflareaccess.com";
inline constexpr const char* WYVERNSONG_HOST = "play.wyvernsong.com";

// The sign-in URL when a HEAD answer of the game's URL is the gateway's redirect.
std::optional<std::string> sign_in_url(const url::Url& game_url, uint32_t status,
                                       const std::optional<std::string>& location);
bool wyvernsong_loader_page(const url::Url& game_url);

// The version number the launcher states in its user agent ("3.5.0").
void set_version_number(std::string number);

// The play road: checks the URL, then on a play thread finds the movies and
// starts the player. False when no play thread was started.
bool play(Game game, std::optional<std::string> cookie, bool after_sign_in, Player player, EventProxy proxy,
          uint64_t starting_id, std::chrono::system_clock::time_point request_time);

}  // namespace vindle::desktop::launcher
