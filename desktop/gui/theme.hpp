#pragma once
// The GUI's theme: an explicit light or dark preference, or the system's
// appearance as the desktop's settings portal tells it ("color-scheme" of
// "org.freedesktop.appearance", read over D-Bus; light without a portal).

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "desktop/settings/settings.hpp"

namespace vindle::desktop {

enum class SystemTheme : uint8_t { Light, Dark };

// The portal's colour scheme on the session bus: none when there is no bus, no
// portal or no such setting. 1 is dark, 2 light; 0 (no preference) reads as light.
std::optional<SystemTheme> read_portal_theme();

// Watches the portal's SettingChanged signal on a thread of its own and calls
// `changed` (on that thread) with each new colour scheme.
class PortalThemeWatcher {
public:
    explicit PortalThemeWatcher(std::function<void(SystemTheme)> changed);
    ~PortalThemeWatcher();
    PortalThemeWatcher(const PortalThemeWatcher&) = delete;
    // Whether the watcher subscribed (a session bus was there).
    bool watching() const;

    struct State;

private:
    std::shared_ptr<State> state_;
    std::thread thread_;
};

// Applies the theme preference to the GUI: `apply` sets the toolkit's theme
// (dark when true) and asks for a redraw.
class ThemeController {
public:
    using Apply = std::function<void(bool dark)>;
    using Read = std::function<std::optional<SystemTheme>()>;
    ThemeController(Apply apply, Read read_system);

    // An explicit choice is applied; System reads the system theme (a warning and
    // no change when it cannot be read).
    void set_theme_preference(ThemePreference preference);
    // A change of the system's theme: applied only while the preference is System.
    void system_theme_changed(SystemTheme theme);
    ThemePreference preference() const;
    std::optional<bool> dark() const;

private:
    mutable std::mutex mu_;
    Apply apply_;
    Read read_;
    ThemePreference preference_ = ThemePreference::System;
    std::optional<bool> dark_;
};

}  // namespace vindle::desktop
