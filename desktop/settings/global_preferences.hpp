#pragma once
// The one settings handle of the desktop player: the command line joined with the
// documents of the configuration directory. A setting that has a command-line
// option takes the option when it was given, else the saved value (the file's or
// the built-in default); command-line values are never written to the file.
// Copies share the documents.

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "desktop/settings/cli.hpp"
#include "desktop/settings/preferences.hpp"
#include "frontend-utils/content.hpp"

namespace vindle::desktop {

struct LoadError {
    enum class Kind : uint8_t { CreateConfigDirectory, ReadPreferences, ReadBookmarks, ReadRecents };
    Kind kind;
    std::error_code cause;
    // "Failed to create configuration directory", "Failed to read saved
    // preferences", "... bookmarks", "... recents".
    std::string_view to_string() const;
};

// Theme changes for the GUI's theme controller: one slot, the latest value wins;
// a send with no listener is dropped.
class ThemeChannel {
public:
    void send(ThemePreference theme);
    // Starts listening; later sends are kept for `receive`.
    void subscribe();
    // The latest theme sent since the last receive, if any.
    std::optional<ThemePreference> try_receive();

private:
    std::mutex mutex_;
    bool listening_ = false;
    std::optional<ThemePreference> slot_;
};

class GlobalPreferences {
public:
    static std::expected<GlobalPreferences, LoadError> load(Opt cli);

    Opt cli;

    GraphicsBackend graphics_backends() const;
    PowerPreference graphics_power_preference() const;
    MaxRenderRate max_render_rate() const;
    StorageBackend storage_backend() const;
    GameModePreference gamemode_preference() const;
    OpenUrlMode open_url_mode() const;
    float preferred_volume() const;
    std::string language() const;
    std::optional<std::string> output_device_name() const;
    bool mute() const;
    std::optional<bool> frame_interpolation() const;
    bool auto_scale() const;
    bool partial_redraw() const;
    bool openh264_enabled() const;
    uint64_t recent_limit() const;
    ThemePreference theme_preference() const;
    std::optional<bool> ime_enabled() const;
    std::optional<DeviceFontRenderer> device_font_renderer() const;
    FilenamePattern log_filename_pattern() const;
    std::optional<MovieSizes> movie_sizes(const url::Url& movie) const;
    std::optional<SavedWindowSize> window_size(const url::Url& movie) const;
    // Reads "preferences.toml" again when it changed, then gives the saved
    // (frame_interpolation, auto_scale), which the launcher may have set.
    std::pair<std::optional<bool>, bool> reload_saved_choice() const;

    // One preferences write: see `write_preferences` in preferences.hpp. A change
    // of theme is sent to the theme listeners.
    std::expected<void, std::string> write_preferences(
        const std::function<void(PreferencesWriter&)>& edit) const;

    ThemeChannel& theme_channel() const { return *theme_; }
    // A number that changes with every write or reload of the saved
    // preferences (by any copy).
    uint64_t revision() const { return preferences_->revision.load(std::memory_order_acquire); }
    std::filesystem::path preferences_path() const { return cli.config / "preferences.toml"; }

    // The bookmarks and recents documents, empty until their readers exist.
    toml::Document bookmarks_document() const;
    toml::Document recents_document() const;

    // The bookmarks of "bookmarks.toml" with their document, read at load and
    // shared by every copy; `f` runs under the list's lock.
    template <class F>
    auto with_bookmarks(F f) const {
        std::lock_guard lock(bookmark_list_->mutex);
        return f(bookmark_list_->value);
    }
    // Whether any bookmark has a readable URL.
    bool have_bookmarks() const;
    std::filesystem::path bookmarks_path() const { return cli.config / "bookmarks.toml"; }
    std::filesystem::path recents_path() const { return cli.config / "recents.toml"; }

private:
    template <class T>
    struct Shared {
        mutable std::mutex mutex;
        T value;
        std::atomic<uint64_t> revision{0};  // moved on under the mutex
    };
    template <class F>
    auto with_preferences(F f) const {
        std::lock_guard lock(preferences_->mutex);
        return f(preferences_->value.value);
    }

    std::shared_ptr<Shared<DocumentHolder<SavedGlobalPreferences>>> preferences_;
    std::shared_ptr<Shared<toml::Document>> bookmarks_;
    std::shared_ptr<Shared<toml::Document>> recents_;
    std::shared_ptr<Shared<DocumentHolder<frontend_utils::Bookmarks>>> bookmark_list_ =
        std::make_shared<Shared<DocumentHolder<frontend_utils::Bookmarks>>>();
    std::shared_ptr<ThemeChannel> theme_;
};

}  // namespace vindle::desktop
