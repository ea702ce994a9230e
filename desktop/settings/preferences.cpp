#include "desktop/settings/preferences.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include "base/log.hpp"

namespace vindle::desktop {

namespace fs = std::filesystem;
using frontend_utils::KeyScope;
using frontend_utils::ParseContext;
using frontend_utils::ItemExt::as_str_or_warn;

// ---------------------------------------------------------------------------
// Languages

namespace {

bool all_of(std::string_view s, int (*pred)(int)) {
    return std::all_of(s.begin(), s.end(), [&](char c) { return pred(static_cast<unsigned char>(c)) != 0; });
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

std::optional<std::string> parse_language_identifier(std::string_view text) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '-' || text[i] == '_') {
            parts.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    if (parts.empty()) return std::nullopt;
    std::string_view lang = parts[0];
    if (!((lang.size() >= 2 && lang.size() <= 3) || (lang.size() >= 5 && lang.size() <= 8)) ||
        !all_of(lang, std::isalpha))
        return std::nullopt;
    std::string out = lower(lang);
    size_t i = 1;
    if (i < parts.size() && parts[i].size() == 4 && all_of(parts[i], std::isalpha)) {
        std::string script = lower(parts[i]);
        script[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(script[0])));
        out += "-" + script;
        ++i;
    }
    if (i < parts.size() && ((parts[i].size() == 2 && all_of(parts[i], std::isalpha)) ||
                             (parts[i].size() == 3 && all_of(parts[i], std::isdigit)))) {
        std::string region(parts[i]);
        for (char& c : region) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        out += "-" + region;
        ++i;
    }
    for (; i < parts.size(); ++i) {
        std::string_view v = parts[i];
        bool ok =
            all_of(v, std::isalnum) && ((v.size() >= 5 && v.size() <= 8) ||
                                        (v.size() == 4 && std::isdigit(static_cast<unsigned char>(v[0]))));
        if (!ok) return std::nullopt;
        out += "-" + lower(v);
    }
    return out;
}

std::string system_language() {
    for (const char* var : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(var);
        if (!v || !*v) continue;
        std::string_view s = v;
        s = s.substr(0, s.find(':'));
        s = s.substr(0, s.find('.'));
        s = s.substr(0, s.find('@'));
        if (auto id = parse_language_identifier(s)) return *id;
        // The first variable that is set decides, as the C library's own lookup does.
        if (std::string_view(var) != "LANGUAGE") break;
    }
    return "en-US";
}

SavedGlobalPreferences SavedGlobalPreferences::defaults() {
    SavedGlobalPreferences p;
    p.language = system_language();
    return p;
}

std::string movie_key(const url::Url& movie) {
    url::Url u = movie;
    u.set_query(std::nullopt);
    u.set_fragment(std::nullopt);
    std::string s = u.as_str();
    // A user name or password never reaches the file: "scheme://user:pass@host/..."
    // is kept as "scheme://host/...".
    if (!u.username().empty() || !u.password().empty()) {
        if (auto scheme_end = s.find("://"); scheme_end != std::string::npos) {
            const size_t authority = scheme_end + 3;
            const size_t end = std::min(s.find('/', authority), s.size());
            const size_t at = s.rfind('@', end - 1);
            if (at != std::string::npos && at >= authority) s.erase(authority, at + 1 - authority);
        }
    }
    return s;
}

// ---------------------------------------------------------------------------
// Reading

namespace {

template <class E>
void read_enum(const toml::Table& t, ParseContext& cx, std::string_view key, E& field) {
    const toml::Item* item = t.get(key);
    if (!item || item->is_none()) return;
    KeyScope scope(cx, key);
    auto s = as_str_or_warn(*item, cx);
    if (!s) return;
    if (auto v = from_file_text<E>(*s))
        field = *v;
    else
        cx.unsupported_value(*s);
}

void read_bool(const toml::Table& t, ParseContext& cx, std::string_view key, bool& field) {
    if (auto b = frontend_utils::ReadExt::get_bool(t, cx, key)) field = *b;
}

// A size number: an integer or float greater than 0 and finite.
std::optional<double> size_number(const toml::Table* t, std::string_view key) {
    if (!t) return std::nullopt;
    const toml::Item* item = t->get(key);
    if (!item) return std::nullopt;
    std::optional<double> v = item->as_float();
    if (!v && item->as_integer()) v = static_cast<double>(*item->as_integer());
    if (!v || !std::isfinite(*v) || *v <= 0) return std::nullopt;
    return v;
}

const toml::Table* table_or_warn(const toml::Table& root, ParseContext& cx, std::string_view key) {
    const toml::Item* item = root.get(key);
    if (!item || item->is_none()) return nullptr;
    if (const toml::Table* t = item->as_table()) return t;
    KeyScope scope(cx, key);
    cx.unexpected_type("table", item->type_name());
    return nullptr;
}

template <class T>
void keep_last(std::vector<T>& v) {
    if (v.size() > MAX_REMEMBERED_SIZES) v.erase(v.begin(), v.end() - MAX_REMEMBERED_SIZES);
}

}  // namespace

PreferencesRead read_preferences(std::string_view text) {
    PreferencesRead out;
    out.holder.value = SavedGlobalPreferences::defaults();
    auto doc = toml::Document::parse(text);
    if (!doc) {
        ParseContext cx;
        cx.invalid_toml(doc.error().to_string());
        out.warnings = cx.take_warnings();
        return out;
    }
    SavedGlobalPreferences& p = out.holder.value;
    const toml::Table& r = doc->root();
    ParseContext cx;
    read_enum(r, cx, "graphics_backend", p.graphics_backend);
    read_enum(r, cx, "graphics_power_preference", p.graphics_power_preference);
    read_enum(r, cx, "max_render_rate", p.max_render_rate);
    if (const toml::Item* item = r.get("language"); item && !item->is_none()) {
        KeyScope scope(cx, "language");
        if (auto s = as_str_or_warn(*item, cx)) {
            if (auto id = parse_language_identifier(*s))
                p.language = *id;
            else
                cx.unsupported_value(*s);
        }
    }
    if (const toml::Item* item = r.get("output_device"); item && !item->is_none()) {
        KeyScope scope(cx, "output_device");
        if (auto s = as_str_or_warn(*item, cx)) p.output_device = *s;
    }
    if (const toml::Item* item = r.get("volume"); item && !item->is_none()) {
        KeyScope scope(cx, "volume");
        if (auto f = item->as_float()) {
            double v = std::isnan(*f) ? 1.0 : std::clamp(*f, 0.0, 1.0);
            p.volume = static_cast<float>(v);
        } else {
            cx.unexpected_type("float", item->type_name());
        }
    }
    read_bool(r, cx, "mute", p.mute);
    if (auto b = frontend_utils::ReadExt::get_bool(r, cx, "frame_interpolation")) p.frame_interpolation = b;
    read_bool(r, cx, "auto_scale", p.auto_scale);
    read_bool(r, cx, "partial_redraw", p.partial_redraw);
    read_bool(r, cx, "enable_openh264", p.enable_openh264);
    if (const toml::Item* item = r.get("recent_limit"); item && !item->is_none()) {
        KeyScope scope(cx, "recent_limit");
        if (auto i = frontend_utils::ItemExt::as_integer_or_warn(*item, cx))
            p.recent_limit = static_cast<uint64_t>(*i);
    }
    read_enum(r, cx, "theme", p.theme);
    read_enum(r, cx, "gamemode", p.gamemode);
    read_enum(r, cx, "open_url_mode", p.open_url_mode);
    if (const toml::Item* item = r.get("device_font_renderer"); item && !item->is_none()) {
        DeviceFontRenderer v{};
        size_t before = cx.warnings().size();
        read_enum(r, cx, "device_font_renderer", v);
        if (cx.warnings().size() == before) p.device_font_renderer = v;
    }
    if (const toml::Table* t = table_or_warn(r, cx, "log")) {
        KeyScope scope(cx, "log");
        read_enum(*t, cx, "filename_pattern", p.log_filename_pattern);
    }
    if (const toml::Table* t = table_or_warn(r, cx, "storage")) {
        KeyScope scope(cx, "storage");
        read_enum(*t, cx, "backend", p.storage_backend);
    }
    if (const toml::Table* t = table_or_warn(r, cx, "ime")) {
        KeyScope scope(cx, "ime");
        p.ime_enabled = frontend_utils::ReadExt::get_bool(*t, cx, "enabled");
    }
    if (const toml::Table* t = table_or_warn(r, cx, "movie_sizes")) {
        KeyScope scope(cx, "movie_sizes");
        for (const auto& e : t->entries()) {
            const toml::Table* et = e.item.as_table();
            auto w = size_number(et, "width"), h = size_number(et, "height");
            if (!w || !h) {
                cx.unsupported_value(e.key);
                continue;
            }
            MovieSizes m{*w, *h, std::nullopt};
            auto sw = size_number(et, "side_width"), sh = size_number(et, "side_height");
            if (sw && sh) m.side = std::pair{*sw, *sh};
            p.movie_sizes.emplace_back(e.key, m);
        }
        keep_last(p.movie_sizes);
    }
    if (const toml::Table* t = table_or_warn(r, cx, "window_sizes")) {
        KeyScope scope(cx, "window_sizes");
        for (const auto& e : t->entries()) {
            const toml::Table* et = e.item.as_table();
            SavedWindowSize s;
            auto w = size_number(et, "width"), h = size_number(et, "height");
            if (w && h) s.size = std::pair{*w, *h};
            if (et)
                if (const toml::Item* m = et->get("maximized"); m && m->as_bool())
                    s.maximized = *m->as_bool();
            if (!s.size && !s.maximized) {
                cx.unsupported_value(e.key);
                continue;
            }
            p.window_sizes.emplace_back(e.key, s);
        }
        keep_last(p.window_sizes);
    }
    out.holder.document = std::move(*doc);
    out.warnings = cx.take_warnings();
    return out;
}

// ---------------------------------------------------------------------------
// Writing

toml::Table& PreferencesWriter::table(std::string_view name) {
    toml::Item* item = root().get_mut(name);
    if (!item || !item->is_table_like()) item = &root().insert(name, toml::Item::table());
    return *item->as_table_mut();
}

namespace {

template <class E>
toml::Item text_item(E v) {
    return toml::Item::string(to_text(v));
}

}  // namespace

void PreferencesWriter::set_graphics_backend(GraphicsBackend v) {
    h_.value.graphics_backend = v;
    root().insert("graphics_backend", text_item(v));
}
void PreferencesWriter::set_graphics_power_preference(PowerPreference v) {
    h_.value.graphics_power_preference = v;
    root().insert("graphics_power_preference", text_item(v));
}
void PreferencesWriter::set_max_render_rate(MaxRenderRate v) {
    h_.value.max_render_rate = v;
    if (v == MaxRenderRate::Display)
        root().remove("max_render_rate");
    else
        root().insert("max_render_rate", text_item(v));
}
void PreferencesWriter::set_language(std::string identifier) {
    root().insert("language", toml::Item::string(identifier));
    h_.value.language = std::move(identifier);
}
void PreferencesWriter::set_output_device(std::optional<std::string> name) {
    if (name)
        root().insert("output_device", toml::Item::string(*name));
    else
        root().remove("output_device");
    h_.value.output_device = std::move(name);
}
void PreferencesWriter::set_enable_openh264(bool v) {
    h_.value.enable_openh264 = v;
    root().insert("enable_openh264", toml::Item::boolean(v));
}
void PreferencesWriter::set_log_filename_pattern(FilenamePattern v) {
    h_.value.log_filename_pattern = v;
    table("log").insert("filename_pattern", text_item(v));
}
void PreferencesWriter::set_storage_backend(StorageBackend v) {
    h_.value.storage_backend = v;
    table("storage").insert("backend", text_item(v));
}
void PreferencesWriter::set_recent_limit(uint64_t v) {
    h_.value.recent_limit = v;
    root().insert("recent_limit", toml::Item::integer(static_cast<int64_t>(v)));
}
void PreferencesWriter::set_theme_preference(ThemePreference v) {
    h_.value.theme = v;
    if (v == ThemePreference::System)
        root().remove("theme");
    else
        root().insert("theme", text_item(v));
}
void PreferencesWriter::set_gamemode_preference(GameModePreference v) {
    h_.value.gamemode = v;
    if (v == GameModePreference::Default)
        root().remove("gamemode");
    else
        root().insert("gamemode", text_item(v));
}
void PreferencesWriter::set_open_url_mode(OpenUrlMode v) {
    h_.value.open_url_mode = v;
    if (v == OpenUrlMode::Confirm)
        root().remove("open_url_mode");
    else
        root().insert("open_url_mode", text_item(v));
}
void PreferencesWriter::set_ime_enabled(std::optional<bool> v) {
    h_.value.ime_enabled = v;
    toml::Table& ime = table("ime");
    if (v)
        ime.insert("enabled", toml::Item::boolean(*v));
    else
        ime.remove("enabled");
}
void PreferencesWriter::set_device_font_renderer(std::optional<DeviceFontRenderer> v) {
    h_.value.device_font_renderer = v;
    if (v)
        root().insert("device_font_renderer", text_item(*v));
    else
        root().remove("device_font_renderer");
}
void PreferencesWriter::set_mute(bool v) {
    h_.value.mute = v;
    root().insert("mute", toml::Item::boolean(v));
}
void PreferencesWriter::set_volume(float v) {
    h_.value.volume = v;
    // The 32-bit value widened: 0.7 is written as 0.699999988079071.
    root().insert("volume", toml::Item::floating(static_cast<double>(v)));
}
void PreferencesWriter::set_frame_interpolation(bool v) {
    h_.value.frame_interpolation = v;
    root().insert("frame_interpolation", toml::Item::boolean(v));
}
void PreferencesWriter::set_auto_scale(bool v) {
    h_.value.auto_scale = v;
    root().insert("auto_scale", toml::Item::boolean(v));
}

namespace {

template <class T, class F>
void remember(toml::Table& root, std::string_view table_name, std::vector<std::pair<std::string, T>>& list,
              const std::string& key, T value, F to_item) {
    std::erase_if(list, [&](const auto& e) { return e.first == key; });
    list.emplace_back(key, std::move(value));
    keep_last(list);
    toml::Item* item = root.get_mut(table_name);
    if (!item || !item->is_table_like()) item = &root.insert(table_name, toml::Item::table());
    toml::Table& t = *item->as_table_mut();
    std::vector<std::string> stale;
    for (const auto& e : t.entries())
        if (std::none_of(list.begin(), list.end(), [&](const auto& l) { return l.first == e.key; }))
            stale.push_back(e.key);
    for (const auto& k : stale) t.remove(k);
    t.remove(key);
    t.insert(key, to_item(list.back().second));
}

}  // namespace

void PreferencesWriter::set_movie_sizes(const std::string& key, MovieSizes sizes) {
    remember(root(), "movie_sizes", h_.value.movie_sizes, key, sizes, [](const MovieSizes& m) {
        toml::Item it = toml::Item::inline_table();
        toml::Table& t = *it.as_table_mut();
        t.insert("width", toml::Item::floating(m.width));
        t.insert("height", toml::Item::floating(m.height));
        if (m.side) {
            t.insert("side_width", toml::Item::floating(m.side->first));
            t.insert("side_height", toml::Item::floating(m.side->second));
        }
        return it;
    });
}

void PreferencesWriter::set_window_size(const std::string& key, SavedWindowSize size) {
    remember(root(), "window_sizes", h_.value.window_sizes, key, size, [](const SavedWindowSize& s) {
        toml::Item it = toml::Item::inline_table();
        toml::Table& t = *it.as_table_mut();
        if (s.size) {
            t.insert("width", toml::Item::floating(s.size->first));
            t.insert("height", toml::Item::floating(s.size->second));
        }
        if (s.maximized) t.insert("maximized", toml::Item::boolean(true));
        return it;
    });
}

void PreferencesWriter::forget_window_size(const std::string& key) {
    std::erase_if(h_.value.window_sizes, [&](const auto& e) { return e.first == key; });
    toml::Item* item = root().get_mut("window_sizes");
    if (!item || !item->is_table_like()) item = &root().insert("window_sizes", toml::Item::table());
    toml::Table& t = *item->as_table_mut();
    std::vector<std::string> stale;
    for (const auto& e : t.entries())
        if (std::none_of(h_.value.window_sizes.begin(), h_.value.window_sizes.end(),
                         [&](const auto& l) { return l.first == e.key; }))
            stale.push_back(e.key);
    for (const auto& k : stale) t.remove(k);
}

namespace {

std::optional<std::string> read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return s;
}

// Writes the whole text to an open descriptor.
bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

std::error_code last_error() { return {errno, std::generic_category()}; }

}  // namespace

std::expected<void, std::error_code> write_if_changed(const fs::path& path, std::string_view bytes) {
    if (auto current = read_bytes(path); current && *current == bytes) return {};
    fs::path tmp = path.string() + fmt::format(".{}.tmp", ::getpid());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd >= 0) {
        // Synced before the rename, so that a crash leaves the old file or the new one.
        bool ok = write_all(fd, bytes) && ::fsync(fd) == 0;
        ok = ::close(fd) == 0 && ok;
        if (ok && ::rename(tmp.c_str(), path.c_str()) == 0) return {};
        ::unlink(tmp.c_str());
    }
    int direct = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (direct < 0) return std::unexpected(last_error());
    bool ok = write_all(direct, bytes);
    std::error_code ec = ok ? std::error_code{} : last_error();
    if (::close(direct) != 0 && ok) ec = last_error(), ok = false;
    if (!ok) return std::unexpected(ec);
    return {};
}

void reload_if_changed(DocumentHolder<SavedGlobalPreferences>& holder, const fs::path& path) {
    auto text = read_bytes(path);
    if (!text) return;
    if (*text == holder.document.to_string()) return;
    auto fresh = read_preferences(*text);
    holder = std::move(fresh.holder);
}

std::expected<void, std::string> write_preferences(DocumentHolder<SavedGlobalPreferences>& holder,
                                                   const fs::path& path,
                                                   const std::function<void(PreferencesWriter&)>& edit) {
    fs::path lock_path = path.string() + ".lock";
    int lock = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (lock >= 0) {
        while (::flock(lock, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    reload_if_changed(holder, path);
    // A file that does not parse is kept aside before it is first written over.
    if (auto current = read_bytes(path); current && !current->empty() && !toml::Document::parse(*current)) {
        fs::path invalid = path.string() + ".invalid";
        if (write_if_changed(invalid, *current)) {
            logger("vindle_desktop::preferences")
                ->warn("{} is not valid TOML; its text is kept as {}", path.string(), invalid.string());
        }
    }
    PreferencesWriter writer(holder);
    edit(writer);
    auto r = write_if_changed(path, holder.document.to_string());
    if (lock >= 0) ::close(lock);  // closing releases the lock
    if (!r)
        return std::unexpected(fmt::format("Could not write preferences to disk: {}", r.error().message()));
    return {};
}

}  // namespace vindle::desktop
