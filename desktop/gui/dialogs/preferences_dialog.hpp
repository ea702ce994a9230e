#pragma once
// The Preferences dialog: the saved desktop settings of "preferences.toml",
// edited in working values and written (changed keys only) on Save. Settings
// the command line gave are shown read-only.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/gui/dialogs/ui.hpp"
#include "desktop/settings/settings.hpp"
#include "gui-widgets/widgets.hpp"

namespace vindle::desktop {
class GlobalPreferences;
}

namespace vindle::desktop::gui {

// The OpenH264 licence notice of the build in use, embedded at build time.
std::string_view openh264_license_text();

// The text of a render-rate cap ("Display Refresh Rate", "60 FPS", ...).
std::string max_render_rate_name(std::string_view language, MaxRenderRate rate);
// A language's own name in that language (reordered for display), else its identifier.
std::string language_name(std::string_view identifier);
// The languages with a message bundle, sorted by identifier (language, then
// script, region and variants).
std::vector<std::string> sorted_languages(std::vector<std::string> identifiers);

class PreferencesDialog {
public:
    // `apis`: the graphics APIs found available; `devices`: the audio output
    // devices in the host's order.
    PreferencesDialog(const GlobalPreferences& preferences, std::vector<GraphicsBackend> apis,
                      std::vector<std::string> devices);

    // Draws the window; `close` is set by Save. `write_failed` hears of a
    // failed write (file name and text).
    void show(std::string_view language, gui_widgets::Widgets& widgets, const std::string& locked_text,
              bool* open, bool* close,
              const std::function<void(std::string_view, const std::string&)>& write_failed = {});
    // Writes the changed settings; the error text when the write failed.
    std::optional<std::string> save();
    // Empties the recent-movie list at once; the error text when the write failed.
    std::optional<std::string> clear_recents();
    // Whether a setting that takes a restart differs from the one in force.
    bool restart_required() const;

    // Working values.
    GraphicsBackend graphics_backend;
    PowerPreference power;
    MaxRenderRate max_render_rate;
    OpenUrlMode open_url_mode;
    std::optional<bool> ime_enabled;
    std::string language;
    ThemePreference theme;
    std::optional<std::string> output_device;
    bool openh264;
    FilenamePattern log_filename_pattern;
    StorageBackend storage;
    uint64_t recent_limit;

    struct Changed {
        bool graphics_backend = false, power = false, max_render_rate = false, open_url_mode = false,
             ime_enabled = false, language = false, theme = false, output_device = false, openh264 = false,
             log_filename_pattern = false, storage = false, recent_limit = false;
    } changed;
    bool license_open = false;

    const std::vector<GraphicsBackend>& apis() const { return apis_; }
    // Frames whose contents were drawn from the last quiet frame's.
    uint64_t kept_frames() const { return kept_.replays(); }
    const std::vector<std::string>& devices() const { return devices_; }

private:
    // The dialog's own texts, by their place in its list of ids.
    const std::string& own_text(std::string_view language, size_t which);
    ui::KeptTexts texts_;
    // What the window's contents show besides the language and the layout.
    uint64_t state(const std::string& locked_text) const;
    ui::KeptContents kept_;
    const GlobalPreferences& preferences_;
    std::vector<GraphicsBackend> apis_;
    std::vector<std::string> devices_;
    bool graphics_locked_, power_locked_, rate_locked_, url_locked_, storage_locked_;
    std::vector<std::string> languages_, language_names_;
};

}  // namespace vindle::desktop::gui
