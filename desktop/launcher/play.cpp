#include "desktop/launcher/play.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <thread>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "desktop/launcher/launcher.hpp"
#include "desktop/launcher/outside.hpp"
#include "url/url.hpp"

extern char** environ;

namespace vindle::desktop::launcher {

namespace {
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::atomic<bool> swept{false};

// The bytes as UTF-8, each bad sequence replaced by U+FFFD.
std::string valid_or_replaced(std::string_view s) {
    std::string out;
    while (!s.empty()) {
        size_t bad = invalid_utf8_at(s);
        if (bad == std::string_view::npos) {
            out += s;
            break;
        }
        out += s.substr(0, bad);
        out += "\xEF\xBF\xBD";
        s.remove_prefix(bad + 1);
    }
    return out;
}

const char* APP_ID = "com.kelmo.GamesLauncher";
}  // namespace

bool is_movie(std::string_view url_text, std::optional<std::string_view> content_type) {
    if (content_type) {
        std::string t = lower(*content_type);
        return t == "application/x-shockwave-flash" || t == "application/futuresplash";
    }
    std::string_view head = url_text.substr(0, url_text.find_first_of("?#"));
    if (head.empty()) return false;
    std::string l = lower(head);
    return l.ends_with(".swf") || l.ends_with(".spl");
}

std::vector<std::pair<std::string, std::string>> EmbeddedMovie::parameters() const {
    std::vector<std::pair<std::string, std::string>> out;
    std::string_view u = url;
    if (auto q = u.find('?'); q != std::string_view::npos) {
        std::string_view query = u.substr(q + 1);
        query = query.substr(0, query.find('#'));
        out = url::form_urlencoded_parse(query);
    }
    if (flashvars) {
        auto more = url::form_urlencoded_parse(*flashvars);
        out.insert(out.end(), more.begin(), more.end());
    }
    return out;
}

std::string companion_name(const EmbeddedMovie& movie) {
    if (movie.name) return *movie.name;
    std::string name;
    if (auto parsed = url::Url::parse(movie.url)) {
        std::string path = parsed->path();
        if (!path.empty() && path[0] == '/') {
            std::string text = valid_or_replaced(url::percent_decode(path.substr(path.rfind('/') + 1)));
            auto dot = text.rfind('.');
            name = (dot == std::string::npos || dot == 0) ? text : text.substr(0, dot);
        }
    }
    return name.empty() ? movie.url : name;
}

std::vector<std::string> own_environment() {
    std::vector<std::string> out;
    for (char** e = environ; e && *e; ++e) out.emplace_back(*e);
    return out;
}

PlayerCommand player_command(const Player& player, const PlayRequest& request, const PageMovies& movies,
                             const std::optional<std::string>& title,
                             const std::optional<std::filesystem::path>& starting_file,
                             const std::vector<std::string>& inherited) {
    PlayerCommand cmd;
    for (const auto& e : inherited) {
        if (e.starts_with("VINDLE_LAUNCHER_") || e.starts_with("VINDLE_APP_ID=")) continue;
        cmd.env.push_back(e);
    }
    cmd.env.push_back(fmt::format("VINDLE_APP_ID={}", APP_ID));
    if (request.game.key) cmd.env.push_back("VINDLE_LAUNCHER_GAME=" + *request.game.key);
    if (request.request_time) {
        auto since = request.request_time->time_since_epoch();
        if (since.count() >= 0)
            cmd.env.push_back(
                fmt::format("VINDLE_LAUNCHER_PLAY_TIME={}",
                            std::chrono::duration_cast<std::chrono::milliseconds>(since).count()));
    }
    if (starting_file) cmd.env.push_back("VINDLE_LAUNCHER_STARTING=" + starting_file->string());
    if (request.cookie) {
        // Scoped to the game's host, so that the player's jar sends it nowhere else.
        std::string host;
        if (auto u = url::Url::parse(request.game.url)) host = u->host_str().value_or("");
        std::string line = *request.cookie + "; Path=/";
        if (!host.empty()) line += "; Domain=" + host;
        cmd.env.push_back("VINDLE_LAUNCHER_COOKIE=" + line);
    }

    cmd.argv.push_back(player.exe ? player.exe->string() : std::string());
    cmd.argv.push_back(movies.main.url);
    cmd.argv.push_back("--tcp-connections");
    cmd.argv.push_back("allow");
    if (title) cmd.argv.push_back("--title=" + *title);
    for (const auto& c : movies.companions) {
        cmd.argv.push_back("--companion=" + c.url);
        cmd.argv.push_back("--companion-name=" + companion_name(c));
    }
    if (!movies.companions.empty() && movies.companion_beside) cmd.argv.push_back("--companion-beside");
    for (const auto& [name, value] : movies.main.parameters())
        if (!name.empty()) cmd.argv.push_back("-P" + name + "=" + value);
    for (const auto& a : player.args) cmd.argv.push_back(a);
    return cmd;
}

void sweep_starting(const std::filesystem::path& folder) {
    std::error_code ec;
    const auto now = std::filesystem::file_time_type::clock::now();
    for (auto it = std::filesystem::directory_iterator(folder, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        std::error_code e2;
        auto t = std::filesystem::last_write_time(it->path(), e2);
        if (e2 || t > now) continue;
        if (now - t > std::chrono::seconds(60)) std::filesystem::remove_all(it->path(), e2);
    }
}

std::optional<std::filesystem::path> starting_file(uint64_t id, std::optional<std::filesystem::path> folder) {
    if (!folder) {
        auto base = launcher_folder();
        if (!base) return std::nullopt;
        folder = *base / "starting";
    }
    std::error_code ec;
    std::filesystem::create_directories(*folder, ec);
    if (!std::filesystem::is_directory(*folder, ec)) return std::nullopt;
    if (!swept.exchange(true)) sweep_starting(*folder);
    std::filesystem::path path = *folder / fmt::format("{}-{}", ::getpid(), id);
    ::unlink(path.c_str());
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return std::nullopt;
    ::close(fd);
    return path;
}

std::expected<void, std::string> start_player(const Player& player, const PlayRequest& request,
                                              const PageMovies& movies,
                                              const std::optional<std::string>& title, EventProxy proxy,
                                              uint64_t starting_id) {
    if (!player.exe) return std::unexpected(std::string("Couldn't find Vindle."));
    auto file = starting_file(starting_id);
    PlayerCommand cmd = player_command(player, request, movies, title, file, own_environment());
    auto child = spawn(*player.exe, cmd.argv, cmd.env);
    if (!child) {
        if (file) ::unlink(file->c_str());
        return std::unexpected(fmt::format("Couldn't start Vindle: {}", child.error()));
    }
    const auto start = std::chrono::steady_clock::now();
    players::add(*child);
    players::start_waiter({std::move(proxy), file, title, *child, start, starting_id});
    return {};
}

bool play(Game game, std::optional<std::string> cookie, bool, Player player, EventProxy proxy,
          uint64_t starting_id, std::chrono::system_clock::time_point request_time) {
    auto parsed = url::Url::parse(game.url);
    if (!parsed) return false;
    if (parsed->scheme() != "http" && parsed->scheme() != "https") {
        open_outside(game.url);
        return false;
    }
    std::thread([game = std::move(game), cookie = std::move(cookie), player = std::move(player),
                 proxy = std::move(proxy), starting_id, request_time]() mutable {
        auto fail = [&](std::string text) {
            proxy.send(LauncherEvent::starting_ended(starting_id));
            proxy.send(LauncherEvent::message(std::move(text)));
        };
        if (!is_movie(game.url, std::nullopt)) {
            // Reading a game's page needs the HTTPS client, which this build does not have yet.
            fail("Couldn't read the game's page.");
            return;
        }
        PageMovies movies;
        movies.main.url = game.url;
        std::optional<std::string> title = game.name;
        PlayRequest request{game, cookie, request_time};
        if (auto r = start_player(player, request, movies, title, proxy, starting_id); !r) fail(r.error());
    }).detach();
    return true;
}

}  // namespace vindle::desktop::launcher
