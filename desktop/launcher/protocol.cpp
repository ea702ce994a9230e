/*
 * Connects the launcher to its web page and to the player's preferences. page_script() fills the
 * script template with the origin, the token and the settings. Messages coming back pass
 * accept_message(), which checks the sending page and the token, and the rest goes to
 * interop_request(), which turns it into a LauncherEvent or none. Navigation goes through
 * navigation_decision(), and the settings are read from the preferences file on each call.
 */
#include "desktop/launcher/protocol.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "desktop/launcher/play.hpp"
#include "desktop/settings/preferences.hpp"
#include "url/url.hpp"

namespace vindle::desktop::launcher {

extern const char PAGE_SCRIPT[];

namespace {
// The keys are what a report sends back and interop_request() checks; the labels are the texts
// that go to the page with them.
constexpr std::pair<const char*, const char*> REASONS[] = {
    {"wont_start", "Game won't start"},
    {"black_screen", "Black or frozen screen"},
    {"crashed", "Crashed"},
    {"slow", "Slow or laggy"},
    {"graphics", "Graphics look wrong"},
    {"sound", "Sound"},
    {"input", "Keyboard/mouse/touch"},
    {"other", "Other"},
};

std::string trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return std::string(s);
}

void replace_all(std::string& s, std::string_view from, std::string_view to) {
    // The search goes on behind the inserted text, so a value that contains the placeholder itself
    // can't cause an endless loop.
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

bool loopback(const url::Url& u) {
    const auto& host = u.host();
    if (!host) return false;
    if (auto* d = std::get_if<url::Host::Domain>(&host->value)) return d->name == "localhost";
    if (auto* v4 = std::get_if<url::Host::Ipv4>(&host->value)) return (v4->address >> 24) == 127;
    if (auto* v6 = std::get_if<url::Host::Ipv6>(&host->value))
        return v6->pieces == std::array<uint16_t, 8>{0, 0, 0, 0, 0, 0, 0, 1};
    return false;
}

// The first `n` characters (scalar values) of UTF-8 text.
std::string first_chars(const std::string& s, size_t n) {
    size_t i = 0, count = 0;
    // Bytes of the form 10xxxxxx continue a character, so they are taken along with its first
    // byte. For "né" (6E C3 A9) a limit of 1 gives one byte and a limit of 2 gives all three.
    while (i < s.size() && count < n) {
        ++i;
        while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
        ++count;
    }
    return s.substr(0, i);
}

std::optional<std::filesystem::path> xdg(const char* var, const char* fallback) {
    const char* v = std::getenv(var);
    // A relative path in an XDG variable is ignored, as the base directory specification demands,
    // and the folder under HOME is used.
    if (v && v[0] == '/') return std::filesystem::path(v);
    const char* home = std::getenv("HOME");
    if (!home || !home[0]) return std::nullopt;
    return std::filesystem::path(home) / fallback;
}

// None when there is no home folder or the file can't be opened, which is normal before the first
// save; the getters then use their defaults.
std::optional<SavedGlobalPreferences> saved() {
    auto path = player_preferences_path();
    if (!path) return std::nullopt;
    std::ifstream in(*path, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    return read_preferences(text.str()).holder.value;
}

std::expected<void, std::string> save(const std::function<void(PreferencesWriter&)>& edit) {
    auto path = player_preferences_path();
    if (!path) return std::unexpected(std::string("no home folder"));
    std::error_code ec;
    std::filesystem::create_directories(path->parent_path(), ec);
    if (ec) return std::unexpected(ec.message());
    auto holder = read_preferences("").holder;
    return write_preferences(holder, *path, edit);
}
}  // namespace

std::string js_string(std::string_view text) {
    // The result carries its own quotes and escapes. Invalid UTF-8 becomes the replacement
    // character; the default handler would throw.
    return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string page_origin(std::string_view text) {
    auto u = url::Url::parse(text);
    if (!u || (u->scheme() != "http" && u->scheme() != "https") || !u->host_str()) return {};
    if (u->scheme() != "https" && !loopback(*u)) return {};
    std::string out = u->scheme() + "://" + *u->host_str();
    if (u->port()) out += fmt::format(":{}", *u->port());
    return out;
}

std::string game_urls_script(std::string_view text) {
    std::string out = "{";
    bool first = true;
    while (!text.empty()) {
        auto comma = text.find(',');
        std::string_view piece = text.substr(0, comma);
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        auto eq = piece.find('=');
        if (eq == std::string_view::npos) continue;
        if (!first) out += ", ";
        first = false;
        out += js_string(trim(piece.substr(0, eq))) + ": " + js_string(trim(piece.substr(eq + 1)));
    }
    return out + "}";
}

std::string page_script(const ScriptValues& v) {
    nlohmann::json reasons = nlohmann::json::array();
    // Gives an array of pairs, [["wont_start","Game won't start"],...], which keeps the order of
    // the table; a JSON object would sort the keys.
    for (const auto& [key, label] : REASONS) reasons.push_back({key, label});
    std::string s = PAGE_SCRIPT;
    // js_string() adds the quotes, so a placeholder in the template stands for a whole literal.
    replace_all(s, "LAUNCHER_ORIGIN", js_string(v.origin));
    replace_all(s, "LAUNCHER_TOKEN", js_string(v.token));
    replace_all(s, "INTEROP_VERSION", "220");
    replace_all(s, "STARTING_TIMEOUT_MS", "32000");
    replace_all(s, "GAME_URLS", game_urls_script(""));
    replace_all(s, "SMOOTH_MOTION", v.smooth_motion ? "true" : "false");
    replace_all(s, "AUTO_SCALE", v.auto_scale ? "true" : "false");
    replace_all(s, "REPORT_REASONS", reasons.dump());
    return s;
}

std::optional<LauncherEvent> interop_request(std::string_view text) {
    std::vector<std::string> lines;
    while (true) {
        auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        // A carriage return is dropped in front of a newline; on the last line, which has none
        // after it, it stays.
        if (line.ends_with('\r') && nl != std::string_view::npos) line.remove_suffix(1);
        lines.emplace_back(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    using K = LauncherEvent::Kind;
    // The loop above adds a line before it can stop, so there is a first line even for an empty
    // text.
    const std::string& cmd = lines[0];
    auto line = [&](size_t i) -> std::optional<std::string> {
        if (i < lines.size()) return lines[i];
        return std::nullopt;
    };
    // An empty line stands for an absent value, which lets a play request leave out its second
    // field and still give the third.
    auto nonempty = [&](size_t i) -> std::optional<std::string> {
        auto l = line(i);
        if (l && l->empty()) return std::nullopt;
        return l;
    };
    // Another word, or no second line, leaves the flag as LauncherEvent::of() made it.
    auto on_off = [&](K k) {
        LauncherEvent e = LauncherEvent::of(k);
        if (auto l = line(1)) {
            if (*l == "on") e.flag = true;
            if (*l == "off") e.flag = false;
        }
        return e;
    };
    if (cmd == "play") {
        auto u = line(1);
        if (!u) return std::nullopt;
        LauncherEvent e = LauncherEvent::of(K::Play);
        e.game = {*u, nonempty(2), nonempty(3)};
        return e;
    }
    if (cmd == "games") {
        LauncherEvent e = LauncherEvent::of(K::Games);
        for (size_t i = 1; i < lines.size(); ++i) {
            // The first tab separates the two parts, so later tabs stay in the second; lines
            // without a tab are skipped.
            auto tab = lines[i].find('\t');
            if (tab == std::string::npos) continue;
            e.games.emplace_back(lines[i].substr(0, tab), lines[i].substr(tab + 1));
        }
        return e;
    }
    if (cmd == "open") {
        auto u = line(1);
        if (!u) return std::nullopt;
        return LauncherEvent::with_text(K::Open, *u);
    }
    if (cmd == "clear") return LauncherEvent::of(K::Clear);
    if (cmd == "smooth-motion") return on_off(K::SmoothMotion);
    if (cmd == "auto-scale") return on_off(K::AutoScale);
    if (cmd == "report" || cmd == "report-preview") {
        auto l = line(1);
        if (!l) return std::nullopt;
        // The form is JSON on a single line, where a line break in the description is escaped and
        // doesn't split the message. With exceptions off, malformed text gives a discarded value.
        auto j = nlohmann::json::parse(*l, nullptr, false);
        if (j.is_discarded() || !j.is_object()) return std::nullopt;
        auto str = [&](const char* k) -> std::optional<std::string> {
            auto it = j.find(k);
            // A field of another type counts as absent, as get() would throw on it.
            if (it == j.end() || !it->is_string()) return std::nullopt;
            return it->get<std::string>();
        };
        auto game = str("game");
        auto reason = str("reason");
        if (!game || !reason) return std::nullopt;
        // A preview carries the game and reason alone, and its reason isn't compared with the
        // table.
        if (cmd == "report-preview") {
            LauncherEvent e = LauncherEvent::of(K::ReportPreview);
            e.form.game = *game;
            e.form.reason = *reason;
            return e;
        }
        if (std::none_of(std::begin(REASONS), std::end(REASONS),
                         [&](const auto& r) { return *reason == r.first; }))
            return std::nullopt;
        LauncherEvent e = LauncherEvent::of(K::Report);
        // Long texts are cut, not refused, and the limits count characters, so the cut doesn't
        // split one.
        e.form = {*game, *reason, first_chars(str("description").value_or(""), 1000),
                  first_chars(str("gamechar").value_or(""), 100)};
        return e;
    }
    return std::nullopt;
}

std::optional<std::string_view> accept_message(const std::string& origin, const std::string& token,
                                               std::string_view main_frame_url, std::string_view message) {
    // page_origin() returns an empty text for pages it rejects, which would equal an empty origin,
    // and a message starting with a newline would match an empty token.
    if (origin.empty() || token.empty()) return std::nullopt;
    if (page_origin(main_frame_url) != origin) return std::nullopt;
    auto nl = message.find('\n');
    if (nl == std::string_view::npos || message.substr(0, nl) != token) return std::nullopt;
    // For token "t1" and the lines "t1", "clear" this is "clear". The view points into `message`
    // and is valid no longer than its text.
    return message.substr(nl + 1);
}

Navigation navigation_decision(std::string_view text) {
    auto u = url::Url::parse(text);
    if (!u) return Navigation::refuse;
    // Tested before the scheme, because an https URL ending in .swf would otherwise be allowed as
    // a page.
    if (is_movie(text, std::nullopt)) return Navigation::refuse;
    const std::string& s = u->scheme();
    if (s == "http" || s == "https" || s == "data" || s == "blob" || s == "about") return Navigation::allow;
    return Navigation::open_outside;
}

std::string starting_script(std::string_view url, const std::optional<std::string>& name, bool on) {
    // The ?. makes the call do nothing on a page that hasn't defined the function.
    return fmt::format("window.vindleStarting?.({}, {}, {})", js_string(url),
                       name ? js_string(*name) : "null", on ? "true" : "false");
}

std::optional<std::filesystem::path> player_preferences_path() {
    auto base = xdg("XDG_CONFIG_HOME", ".config");
    if (!base) return std::nullopt;
    return *base / "vindle" / "preferences.toml";
}

bool smooth_motion() {
    auto s = saved();
    return s ? s->frame_interpolation.value_or(false) : false;
}

bool auto_scale() {
    auto s = saved();
    // Unlike smooth motion, this setting is on when nothing has been saved.
    return s ? s->auto_scale : true;
}

std::expected<void, std::string> set_smooth_motion(bool on) {
    return save([on](PreferencesWriter& w) { w.set_frame_interpolation(on); });
}

std::expected<void, std::string> set_auto_scale(bool on) {
    return save([on](PreferencesWriter& w) { w.set_auto_scale(on); });
}

void clear_player_cache() {
    auto base = xdg("XDG_CACHE_HOME", ".cache");
    if (!base) return;
    std::filesystem::path folder = *base / "vindle" / "http";
    // Deleting a large cache can take a while, so the caller doesn't wait; a failure is printed to
    // stderr and not returned.
    std::thread([folder] {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
        if (ec && ec != std::errc::no_such_file_or_directory)
            fmt::print(stderr, "Couldn't clear the player's cache in {}: {}\n", folder.string(),
                       ec.message());
    }).detach();
}

}  // namespace vindle::desktop::launcher
