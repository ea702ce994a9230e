#pragma once
// "preferences.toml": the desktop settings chosen in the GUI, the sizes the window
// remembers per movie and the launcher's two choices. Reading never fails (each
// problem is a warning); writing edits the document that was read, key by key,
// and replaces the file only when its text changes.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "desktop/settings/settings.hpp"
#include "frontend-utils/toml_utils.hpp"

namespace vindle::desktop {

using frontend_utils::DocumentHolder;
using frontend_utils::ParseWarning;

// A language identifier in its standard text ("en-US", "zh-Hant-TW"), or none
// when the text is not one. "_" is taken for "-".
std::optional<std::string> parse_language_identifier(std::string_view text);
// The system's language from LANGUAGE, LC_ALL, LC_MESSAGES and LANG, else en-US.
std::string system_language();

struct MovieSizes {
    double width = 0;
    double height = 0;
    std::optional<std::pair<double, double>> side;  // side_width, side_height
    bool operator==(const MovieSizes&) const = default;
};

struct SavedWindowSize {
    std::optional<std::pair<double, double>> size;
    bool maximized = false;
    bool operator==(const SavedWindowSize&) const = default;
};

struct SavedGlobalPreferences {
    GraphicsBackend graphics_backend = GraphicsBackend::Default;
    PowerPreference graphics_power_preference = PowerPreference::High;
    MaxRenderRate max_render_rate = MaxRenderRate::Display;
    std::string language;
    std::optional<std::string> output_device;
    float volume = 1.0f;
    bool mute = false;
    std::optional<bool> frame_interpolation;
    bool auto_scale = true;
    bool partial_redraw = true;
    bool enable_openh264 = true;
    uint64_t recent_limit = 10;
    ThemePreference theme = ThemePreference::System;
    GameModePreference gamemode = GameModePreference::Default;
    OpenUrlMode open_url_mode = OpenUrlMode::Confirm;
    std::optional<DeviceFontRenderer> device_font_renderer;
    FilenamePattern log_filename_pattern = FilenamePattern::SingleFile;
    StorageBackend storage_backend = StorageBackend::Disk;
    std::optional<bool> ime_enabled;
    std::vector<std::pair<std::string, MovieSizes>> movie_sizes;        // oldest first, at most 16
    std::vector<std::pair<std::string, SavedWindowSize>> window_sizes;  // oldest first, at most 16

    // The built-in values; the language is asked of the system each time.
    static SavedGlobalPreferences defaults();
};

inline constexpr size_t MAX_REMEMBERED_SIZES = 16;

struct PreferencesRead {
    DocumentHolder<SavedGlobalPreferences> holder;
    std::vector<ParseWarning> warnings;
};

// Reads the file's text; no I/O.
PreferencesRead read_preferences(std::string_view text);

// The key of a movie: its URL without query, fragment, user name and password.
std::string movie_key(const url::Url& movie);

// Edits the held values and document together.
class PreferencesWriter {
public:
    explicit PreferencesWriter(DocumentHolder<SavedGlobalPreferences>& holder) : h_(holder) {}

    void set_graphics_backend(GraphicsBackend v);
    void set_graphics_power_preference(PowerPreference v);
    void set_max_render_rate(MaxRenderRate v);
    void set_language(std::string identifier);
    void set_output_device(std::optional<std::string> name);
    void set_enable_openh264(bool v);
    void set_log_filename_pattern(FilenamePattern v);
    void set_storage_backend(StorageBackend v);
    void set_recent_limit(uint64_t v);
    void set_theme_preference(ThemePreference v);
    void set_gamemode_preference(GameModePreference v);
    void set_open_url_mode(OpenUrlMode v);
    void set_ime_enabled(std::optional<bool> v);
    void set_device_font_renderer(std::optional<DeviceFontRenderer> v);
    void set_mute(bool v);
    void set_volume(float v);
    void set_frame_interpolation(bool v);
    void set_auto_scale(bool v);
    void set_movie_sizes(const std::string& key, MovieSizes sizes);
    void set_window_size(const std::string& key, SavedWindowSize size);
    void forget_window_size(const std::string& key);

private:
    toml::Table& root() { return h_.document.root(); }
    toml::Table& table(std::string_view name);
    DocumentHolder<SavedGlobalPreferences>& h_;
};

// Writes `bytes` to `path` unless the file already holds them: through
// "<path>.<pid>.tmp", synced and renamed over the file; when that fails, straight
// to the file.
std::expected<void, std::error_code> write_if_changed(const std::filesystem::path& path,
                                                      std::string_view bytes);

// Reads the file again when its text is no longer the held document's text.
void reload_if_changed(DocumentHolder<SavedGlobalPreferences>& holder, const std::filesystem::path& path);

// One preferences write: under an advisory lock on "<path>.lock" (so that the
// launcher's and a player's edits cannot undo each other), re-read the file when
// it changed, run the edit and save. A file that does not parse is kept as
// "<path>.invalid" before it is first written over.
std::expected<void, std::string> write_preferences(DocumentHolder<SavedGlobalPreferences>& holder,
                                                   const std::filesystem::path& path,
                                                   const std::function<void(PreferencesWriter&)>& edit);

}  // namespace vindle::desktop
