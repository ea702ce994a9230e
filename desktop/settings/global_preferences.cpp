/*
 * Loads the saved settings once and then answers each question from the command line first, where
 * an option exists, and from the saved value otherwise. Loading fills mutex-guarded holders behind
 * shared pointers, so copies made afterwards see each other's writes. Accessors copy their result
 * out while the lock is held. A write or reload also moves the revision number on under that lock,
 * and a write that changes the theme passes the new one to the theme channel.
 */
#include "desktop/settings/global_preferences.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/log.hpp"

namespace vindle::desktop {

namespace fs = std::filesystem;

// Gives only the fixed text for the step that failed; the system's reason stays in `cause`. The
// switch has no default, and the return after it covers a value outside the enumerators.
std::string_view LoadError::to_string() const {
    switch (kind) {
        case Kind::CreateConfigDirectory: return "Failed to create configuration directory";
        case Kind::ReadPreferences: return "Failed to read saved preferences";
        case Kind::ReadBookmarks: return "Failed to read saved bookmarks";
        case Kind::ReadRecents: return "Failed to read saved recents";
    }
    return {};
}

// Overwrites a theme that was not yet received: two sends before one receive deliver only the
// second. Until `subscribe` has run, the slot stays empty.
void ThemeChannel::send(ThemePreference theme) {
    std::lock_guard lock(mutex_);
    if (listening_) slot_ = theme;
}

void ThemeChannel::subscribe() {
    std::lock_guard lock(mutex_);
    listening_ = true;
}

std::optional<ThemePreference> ThemeChannel::try_receive() {
    std::lock_guard lock(mutex_);
    // Taking the value also empties the slot, so a second call without a new send gives nothing.
    return std::exchange(slot_, std::nullopt);
}

namespace {

// The file's text: none when it does not exist (or its metadata cannot be read),
// an error when it exists but cannot be read as UTF-8 text.
std::expected<std::optional<std::string>, std::error_code> read_settings_file(const fs::path& path) {
    struct stat st {};
    // Any failure of `stat` counts as "no file", so the caller goes on with defaults; failures
    // from `open` onwards are reported as errors.
    if (::stat(path.c_str(), &st) != 0) return std::optional<std::string>{};
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
    std::string text;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            // A signal can interrupt the read before any data arrives; that is no failure, so the
            // read is tried again.
            if (errno == EINTR) continue;
            // The error is captured before `close`, which may itself change `errno`.
            std::error_code ec(errno, std::generic_category());
            ::close(fd);
            return std::unexpected(ec);
        }
        if (n == 0) break;
        text.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    // Text that is not UTF-8 is a read failure, as for any text file.
    auto bad = [&] {
        size_t i = 0;
        while (i < text.size()) {
            auto c = static_cast<unsigned char>(text[i]);
            // The lead byte gives the sequence length: 0xE2 masked with 0xF0 is 0xE0, so 3 bytes.
            // A continuation byte in lead position, such as 0x80, matches no case and gives 0,
            // which is rejected below.
            size_t len = c < 0x80             ? 1
                         : (c & 0xE0) == 0xC0 ? 2
                         : (c & 0xF0) == 0xE0 ? 3
                         : (c & 0xF8) == 0xF0 ? 4
                                              : 0;
            // The length check also keeps the inner loop inside the text: a 3-byte lead at index 4
            // of a 6-byte text needs 7 bytes and fails here.
            if (len == 0 || i + len > text.size()) return true;
            for (size_t k = 1; k < len; ++k)
                if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return true;
            i += len;
        }
        return false;
    }();
    if (bad) return std::unexpected(std::make_error_code(std::errc::illegal_byte_sequence));
    return std::optional<std::string>{std::move(text)};
}

}  // namespace

// Returns at the first failing step, so a caller gets either a complete object or one error. Parse
// warnings are only logged and do not stop the load.
std::expected<GlobalPreferences, LoadError> GlobalPreferences::load(Opt cli) {
    std::error_code ec;
    // An existing directory is not an error here, so this succeeds on later starts as well.
    fs::create_directories(cli.config, ec);
    if (ec) return std::unexpected(LoadError{LoadError::Kind::CreateConfigDirectory, ec});
    GlobalPreferences g;
    // New holders are made for each load; copying the returned object copies the pointers, not the
    // documents or their mutexes.
    g.preferences_ = std::make_shared<Shared<DocumentHolder<SavedGlobalPreferences>>>();
    g.bookmarks_ = std::make_shared<Shared<toml::Document>>();
    g.recents_ = std::make_shared<Shared<toml::Document>>();
    g.theme_ = std::make_shared<ThemeChannel>();
    auto text = read_settings_file(cli.config / "preferences.toml");
    if (!text) return std::unexpected(LoadError{LoadError::Kind::ReadPreferences, text.error()});
    // The outer result tells of a read error, the inner optional of a missing file. An existing
    // but empty file holds an empty string, so it is still parsed and does not take the defaults
    // branch.
    if (*text) {
        auto r = read_preferences(**text);
        // The path is built from the parameter because `g.cli` is filled only at the end, and
        // `preferences_path()` would not have the directory yet.
        fs::path file = cli.config / "preferences.toml";
        for (const auto& w : r.warnings) {
            if (w.kind == ParseWarning::Kind::InvalidToml) {
                // The file is not overwritten blind: say where its text will be kept.
                logger("vindle_desktop::preferences")
                    ->warn("{} ({} will be kept as {}.invalid before it is written again)", w.to_string(),
                           file.string(), file.string());
            } else {
                logger("vindle_desktop::preferences")->warn("{}", w.to_string());
            }
        }
        g.preferences_->value = std::move(r.holder);
    } else {
        g.preferences_->value.value = SavedGlobalPreferences::defaults();
    }
    // Bookmarks and recents: the files are checked for reading; their lists are
    // read by their own readers.
    auto bookmarks = read_settings_file(cli.config / "bookmarks.toml");
    if (!bookmarks) return std::unexpected(LoadError{LoadError::Kind::ReadBookmarks, bookmarks.error()});
    // The text of this file is not used further; reading it only makes an unreadable file fail the
    // load, and `recents_` keeps its empty document.
    auto recents = read_settings_file(cli.config / "recents.toml");
    if (!recents) return std::unexpected(LoadError{LoadError::Kind::ReadRecents, recents.error()});
    if (*bookmarks) {
        auto read = frontend_utils::read_bookmarks(**bookmarks);
        for (const auto& w : read.warnings) logger("vindle_desktop::preferences")->warn("{}", w.to_string());
        // Without a bookmarks file this is skipped, and the list keeps the empty holder made by
        // its member initializer.
        g.bookmark_list_->value = std::move(read.holder);
    }
    // Moved last, because the steps above still read `cli.config`.
    g.cli = std::move(cli);
    return g;
}

GraphicsBackend GlobalPreferences::graphics_backends() const {
    // The option is looked at without a lock, since `cli` belongs to this copy; only the saved
    // value needs the shared mutex. The accessors below with an option follow the same order.
    if (cli.graphics) return *cli.graphics;
    return with_preferences([](const auto& p) { return p.graphics_backend; });
}
PowerPreference GlobalPreferences::graphics_power_preference() const {
    if (cli.power) return *cli.power;
    return with_preferences([](const auto& p) { return p.graphics_power_preference; });
}
MaxRenderRate GlobalPreferences::max_render_rate() const {
    if (cli.max_render_rate) return *cli.max_render_rate;
    return with_preferences([](const auto& p) { return p.max_render_rate; });
}
StorageBackend GlobalPreferences::storage_backend() const {
    if (cli.storage) return *cli.storage;
    return with_preferences([](const auto& p) { return p.storage_backend; });
}
GameModePreference GlobalPreferences::gamemode_preference() const {
    if (cli.gamemode) return *cli.gamemode;
    return with_preferences([](const auto& p) { return p.gamemode; });
}
OpenUrlMode GlobalPreferences::open_url_mode() const {
    if (cli.open_url_mode) return *cli.open_url_mode;
    return with_preferences([](const auto& p) { return p.open_url_mode; });
}
float GlobalPreferences::preferred_volume() const {
    // What counts is whether the option was given, not its value: with a volume of 0 on the
    // command line and 0.8 saved, the result is 0.
    if (cli.volume) return *cli.volume;
    return with_preferences([](const auto& p) { return p.volume; });
}
std::string GlobalPreferences::language() const {
    // No option overrides this one. The string is returned as a copy made under the lock, so a
    // later write cannot change it in the caller's hands.
    return with_preferences([](const auto& p) { return p.language; });
}
std::optional<std::string> GlobalPreferences::output_device_name() const {
    return with_preferences([](const auto& p) { return p.output_device; });
}
bool GlobalPreferences::mute() const {
    return with_preferences([](const auto& p) { return p.mute; });
}
std::optional<bool> GlobalPreferences::frame_interpolation() const {
    return with_preferences([](const auto& p) { return p.frame_interpolation; });
}
bool GlobalPreferences::auto_scale() const {
    return with_preferences([](const auto& p) { return p.auto_scale; });
}
bool GlobalPreferences::partial_redraw() const {
    return with_preferences([](const auto& p) { return p.partial_redraw; });
}
bool GlobalPreferences::openh264_enabled() const {
    return with_preferences([](const auto& p) { return p.enable_openh264; });
}
uint64_t GlobalPreferences::recent_limit() const {
    return with_preferences([](const auto& p) { return p.recent_limit; });
}
ThemePreference GlobalPreferences::theme_preference() const {
    return with_preferences([](const auto& p) { return p.theme; });
}
std::optional<bool> GlobalPreferences::ime_enabled() const {
    return with_preferences([](const auto& p) { return p.ime_enabled; });
}
std::optional<DeviceFontRenderer> GlobalPreferences::device_font_renderer() const {
    return with_preferences([](const auto& p) { return p.device_font_renderer; });
}
FilenamePattern GlobalPreferences::log_filename_pattern() const {
    return with_preferences([](const auto& p) { return p.log_filename_pattern; });
}

// The key is made before the lock is taken, and the search stops at the first entry that has it. A
// movie without an entry gives none, so the caller must have its own fallback.
std::optional<MovieSizes> GlobalPreferences::movie_sizes(const url::Url& movie) const {
    std::string key = movie_key(movie);
    return with_preferences([&](const auto& p) -> std::optional<MovieSizes> {
        for (const auto& [k, v] : p.movie_sizes)
            if (k == key) return v;
        return std::nullopt;
    });
}

std::optional<SavedWindowSize> GlobalPreferences::window_size(const url::Url& movie) const {
    std::string key = movie_key(movie);
    return with_preferences([&](const auto& p) -> std::optional<SavedWindowSize> {
        for (const auto& [k, v] : p.window_sizes)
            if (k == key) return v;
        return std::nullopt;
    });
}

// Ignores the command line and gives the saved values alone. The reload and both reads happen
// under one lock, so the pair comes from the same state of the document.
std::pair<std::optional<bool>, bool> GlobalPreferences::reload_saved_choice() const {
    std::lock_guard lock(preferences_->mutex);
    reload_if_changed(preferences_->value, preferences_path());
    // Moves on even when the file had not changed, so a new revision means "look again", not
    // "something differs".
    preferences_->revision.fetch_add(1, std::memory_order_release);
    return {preferences_->value.value.frame_interpolation, preferences_->value.value.auto_scale};
}

std::expected<void, std::string> GlobalPreferences::write_preferences(
    const std::function<void(PreferencesWriter&)>& edit) const {
    // Held through the whole edit and not recursive: `edit` must not call accessors of this object
    // that read saved preferences, or it would wait on its own lock.
    std::lock_guard lock(preferences_->mutex);
    // Kept from before the edit, so that only a real change of theme is sent; saving the same
    // theme again sends nothing.
    ThemePreference before = preferences_->value.value.theme;
    auto r = desktop::write_preferences(preferences_->value, preferences_path(), edit);
    // Neither this nor the theme check looks at `r`: both follow the state in memory after the
    // call, and the caller learns of a failure from the returned result.
    preferences_->revision.fetch_add(1, std::memory_order_release);
    if (preferences_->value.value.theme != before) theme_->send(preferences_->value.value.theme);
    return r;
}

toml::Document GlobalPreferences::bookmarks_document() const {
    std::lock_guard lock(bookmarks_->mutex);
    return bookmarks_->value;
}

bool GlobalPreferences::have_bookmarks() const {
    return with_bookmarks([](const DocumentHolder<frontend_utils::Bookmarks>& h) {
        for (const auto& b : h.value)
            if (b.url.as_str() != "invalid:///") return true;
        return false;
    });
}

// Returns a copy taken under the lock; changing it does not touch the shared document.
toml::Document GlobalPreferences::recents_document() const {
    std::lock_guard lock(recents_->mutex);
    return recents_->value;
}

}  // namespace vindle::desktop
