#pragma once
// The volume window: mute and a volume slider for the open movie, remembered
// in "preferences.toml" unless the command line chose the volume.

#include <functional>
#include <string>
#include <string_view>

#include "gui-widgets/widgets.hpp"

namespace vindle::desktop {
class GlobalPreferences;
}

namespace vindle::desktop::gui {

class GuiPlayer;

struct VolumeControls {
    float volume = 100.0f;  // percent
    bool muted = false;

    static VolumeControls from(const GlobalPreferences* preferences);
    // The factor handed to the movie.
    float factor() const { return muted ? 0.0f : volume / 100.0f; }

    // Draws the content and applies changes. `write_failed` is told of a
    // failed save (its text).
    void show(std::string_view language, gui_widgets::Widgets& widgets, GuiPlayer* player,
              const GlobalPreferences* preferences,
              const std::function<void(const std::string&)>& write_failed = {});
};

}  // namespace vindle::desktop::gui
