/*
 * Turns a play request into a running player child. play() turns away URLs it can't handle, then
 * does the slow work on a detached thread: a search of the page for movies runs while a HEAD
 * request checks for a sign-in redirect, and start_player() makes a command, a starting file and a
 * child from the result. Progress goes back through the EventProxy. Once play() has returned true,
 * the starting_ended event for starting_id comes from the play thread on failure or sign-in, and
 * otherwise from the child's waiter.
 */
#include "desktop/launcher/play.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "desktop/launcher/find_movie.hpp"
#include "desktop/launcher/launcher.hpp"
#include "desktop/launcher/outside.hpp"
#include "desktop/reports/text.hpp"
#include "frontend-utils/https_client.hpp"
#include "url/url.hpp"

extern char** environ;

namespace vindle::desktop::launcher {

namespace {
std::string lower(std::string_view s) {
    std::string out(s);
    // tolower() is undefined for negative values, so a char above 0x7F has to go through unsigned
    // char first.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Set by the first starting_file() call that has a usable folder, so the sweep runs at most once
// per process even when several play threads arrive together.
std::atomic<bool> swept{false};

const char* APP_ID = "com.kelmo.GamesLauncher";
}  // namespace

bool is_movie(std::string_view url_text, std::optional<std::string_view> content_type) {
    // A given content type decides alone: a URL ending in .swf but served as text/html is no
    // movie.
    if (content_type) {
        std::string t = lower(*content_type);
        return t == "application/x-shockwave-flash" || t == "application/futuresplash";
    }
    // The query and fragment are cut first, so "game.swf?v=2" counts as a movie and
    // "page?file=game.swf" doesn't.
    std::string_view head = url_text.substr(0, url_text.find_first_of("?#"));
    if (head.empty()) return false;
    std::string l = lower(head);
    return l.ends_with(".swf") || l.ends_with(".spl");
}

// A name found in both places is kept twice. With url "m.swf?a=1#top" and flashvars "b=2" the
// result is a=1, b=2, which player_command() turns into -Pa=1 and -Pb=2.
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
            // The last segment is cut out before decoding, so an encoded slash stays inside the
            // name. Decoding can yield bytes that aren't valid UTF-8, hence lossy_utf8().
            std::string text = reports::lossy_utf8(url::percent_decode(path.substr(path.rfind('/') + 1)));
            // "chat.swf" gives "chat" and "a.b.swf" gives "a.b"; a dot in first place doesn't
            // start an extension. A path ending in a slash leaves the name empty, and the URL is
            // returned.
            auto dot = text.rfind('.');
            name = (dot == std::string::npos || dot == 0) ? text : text.substr(0, dot);
        }
    }
    return name.empty() ? movie.url : name;
}

std::vector<std::string> own_environment() {
    std::vector<std::string> out;
    // environ itself can be null, for instance after clearenv().
    for (char** e = environ; e && *e; ++e) out.emplace_back(*e);
    return out;
}

PlayerCommand player_command(const Player& player, const PlayRequest& request, const PageMovies& movies,
                             const std::optional<std::string>& title,
                             const std::optional<std::filesystem::path>& starting_file,
                             const std::vector<std::string>& inherited) {
    PlayerCommand cmd;
    for (const auto& e : inherited) {
        // Without this, a value from the launcher's own environment would reach the child wherever
        // this play sets none, such as the cookie of another game.
        if (e.starts_with("VINDLE_LAUNCHER_") || e.starts_with("VINDLE_APP_ID=")) continue;
        cmd.env.push_back(e);
    }
    cmd.env.push_back(fmt::format("VINDLE_APP_ID={}", APP_ID));
    if (request.game.key) cmd.env.push_back("VINDLE_LAUNCHER_GAME=" + *request.game.key);
    if (request.request_time) {
        auto since = request.request_time->time_since_epoch();
        // A time before the epoch is left out rather than sent as a negative number; 1.5 seconds
        // after it is sent as 1500.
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
    // Each URL is followed directly by its name, and companion_name() supplies one even for an
    // unnamed movie, so the two options stay paired.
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
    // ec ends the walk when the folder can't be read further, while e2 concerns one entry, so a
    // file that another process has just removed doesn't stop the sweep.
    for (auto it = std::filesystem::directory_iterator(folder, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        std::error_code e2;
        auto t = std::filesystem::last_write_time(it->path(), e2);
        // An entry dated in the future has no usable age. One of 60 seconds or less is kept below,
        // as it may belong to a play still starting, perhaps in another launcher process.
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
    // The error of create_directories() isn't looked at; what counts is whether a folder is there
    // now.
    if (!std::filesystem::is_directory(*folder, ec)) return std::nullopt;
    if (!swept.exchange(true)) sweep_starting(*folder);
    // Process ids come round again, so a file of this name may be left from an earlier run. It is
    // unlinked first because O_EXCL refuses a path that exists, symbolic links included.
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
    // Having no starting file doesn't stop the play: the command then lacks
    // VINDLE_LAUNCHER_STARTING, and the waiter polls the child once and reports the start as over.
    auto file = starting_file(starting_id);
    PlayerCommand cmd = player_command(player, request, movies, title, file, own_environment());
    auto child = spawn(*player.exe, cmd.argv, cmd.env);
    if (!child) {
        if (file) ::unlink(file->c_str());
        return std::unexpected(fmt::format("Couldn't start Vindle: {}", child.error()));
    }
    const auto start = std::chrono::steady_clock::now();
    // Registered before the waiter exists: a child that dies at once could otherwise be removed by
    // its waiter first and then added, leaving a dead entry in the registry.
    players::add(*child);
    players::start_waiter({std::move(proxy), file, title, *child, start, starting_id});
    return {};
}

namespace {
// The launcher's version number ("3.5.0"), for the user agent.
std::string& version_number() {
    static std::string v = "0.0.0";
    return v;
}

// The page fetch of one play, on a thread of its own; nobody need wait for it.
struct PageFetch {
    std::mutex mutex;
    std::condition_variable cv;
    // Empty until the fetch thread is done; read and written under the mutex. An error inside it
    // also counts as done.
    std::optional<std::expected<PageMovies, std::string>> result;
};
}  // namespace

void set_version_number(std::string number) { version_number() = std::move(number); }

std::optional<std::string> sign_in_url(const url::Url& game_url, uint32_t status,
                                       const std::optional<std::string>& location) {
    if (status < 300 || status > 399 || !location) return std::nullopt;
    // Accepts tabs and printable ASCII. Bytes from 0x80 up fail whether char is signed (negative)
    // or unsigned (above 0x7E).
    if (!std::all_of(location->begin(), location->end(),
                     [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7E); }))
        return std::nullopt;
    // A Location may be relative: "/cdn-cgi/access/login" is resolved against the game's URL and
    // keeps its host.
    auto u = game_url.join(*location);
    if (!u) return std::nullopt;
    const std::string host = u->host_str().value_or("");
    // The dot in front makes this match real subdomains, not a host whose name merely ends in the
    // same letters.
    if (host.ends_with(std::string(".") + ACCESS_LOGIN_DOMAIN) ||
        u->path().starts_with("/cdn-cgi/access/login"))
        return u->as_str();
    return std::nullopt;
}

bool wyvernsong_loader_page(const url::Url& game_url) {
    std::string_view text = game_url.as_str();
    text = text.substr(0, text.find_first_of("?#"));
    return text == fmt::format("https://{}/game/verly.asp", WYVERNSONG_HOST);
}

bool play(Game game, std::optional<std::string> cookie, bool after_sign_in, Player player, EventProxy proxy,
          uint64_t starting_id, std::chrono::system_clock::time_point request_time) {
    auto parsed = url::Url::parse(game.url);
    if (!parsed) return false;
    if (parsed->scheme() != "http" && parsed->scheme() != "https") {
        open_outside(game.url);
        return false;
    }
    // Everything is captured by value, because play() returns while the thread is still running.
    std::thread([game = std::move(game), game_url = *parsed, cookie = std::move(cookie), after_sign_in,
                 player = std::move(player), proxy = std::move(proxy), starting_id, request_time]() mutable {
        // Used where no waiter was started, so that the starting state still ends before the user
        // sees the text.
        auto fail = [&](std::string text) {
            proxy.send(LauncherEvent::starting_ended(starting_id));
            proxy.send(LauncherEvent::message(std::move(text)));
        };
        std::shared_ptr<PageFetch> fetch;
        if (!is_movie(game.url, std::nullopt)) {
            // Shared with the fetch thread: on the sign-in path this thread returns without
            // waiting, and the state must outlive it.
            fetch = std::make_shared<PageFetch>();
            std::thread([fetch, url = game.url, cookie, version = version_number()] {
                auto r = find_movie(url, cookie, version);
                std::lock_guard lock(fetch->mutex);
                fetch->result = std::move(r);
                fetch->cv.notify_all();
            }).detach();
        }
        // Does an access gateway want a sign-in first?
        frontend_utils::https::Request head;
        head.method = "HEAD";
        head.url = game.url;
        head.connect_timeout = head.head_timeout = head.body_timeout = std::chrono::seconds(5);
        head.headers = {{"User-Agent",
                         fmt::format("Mozilla/5.0 (compatible; Kelmo Games Launcher/{})", version_number())}};
        if (cookie) head.headers.emplace_back("Cookie", *cookie);
        // A failed HEAD request is no verdict on the game; the play goes on as if no sign-in were
        // wanted.
        if (auto r = frontend_utils::https::fetch(head)) {
            if (auto sign_in = sign_in_url(game_url, r->status, r->header("Location"))) {
                proxy.send(LauncherEvent::starting_ended(starting_id));
                // A redirect straight after a sign-in ends in a message; asking again could go
                // round forever.
                if (after_sign_in) {
                    proxy.send(LauncherEvent::message(
                        fmt::format("Couldn't sign in to {}.", game_url.host_str().value_or(""))));
                } else {
                    LauncherEvent e = LauncherEvent::with_text(LauncherEvent::Kind::NeedSignIn, *sign_in);
                    e.game = game;
                    proxy.send(std::move(e));
                }
                return;
            }
        }
        PageMovies movies;
        if (fetch) {
            std::unique_lock lock(fetch->mutex);
            // The predicate covers a fetch that finished before the wait began, whose notification
            // would otherwise be missed.
            fetch->cv.wait(lock, [&] { return fetch->result.has_value(); });
            auto result = std::move(*fetch->result);
            lock.unlock();
            if (result) {
                movies = std::move(*result);
            } else if (wyvernsong_loader_page(game_url)) {
                // This page's movie has a known address, used when the search of the page failed.
                movies.main.url = fmt::format("https://{}/game/WyvernLoader.swf", WYVERNSONG_HOST);
            } else {
                fail(result.error());
                return;
            }
        } else {
            movies.main.url = game.url;
        }
        // The request's own name wins over the title found on the page.
        std::optional<std::string> title = game.name ? game.name : movies.title;
        PlayRequest request{game, cookie, request_time};
        if (auto r = start_player(player, request, movies, title, proxy, starting_id); !r) fail(r.error());
    }).detach();
    return true;
}

}  // namespace vindle::desktop::launcher
