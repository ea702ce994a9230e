/*
 * Shows a mute checkbox and a percent slider, and carries their values between the preferences,
 * the player and back. A change reaches the player in the frame it happens, while saving waits
 * until the mute box changes or a slider change is finished.
 */
#include "desktop/gui/dialogs/volume_controls.hpp"

#include <imgui/imgui.h>

#include "base/log.hpp"
#include "desktop/gui/dialogs/ui.hpp"
#include "desktop/gui/locale.hpp"
#include "desktop/gui/vindle_gui.hpp"
#include "desktop/settings/global_preferences.hpp"

namespace vindle::desktop::gui {

VolumeControls VolumeControls::from(const GlobalPreferences* preferences) {
    VolumeControls v;
    if (preferences) {
        v.muted = preferences->mute();
        // The preferences hold a factor and the slider works in percent: a stored 0.5 becomes 50
        // here, and `show` divides by 100 again before saving.
        v.volume = preferences->preferred_volume() * 100.0f;
    }
    return v;
}

void VolumeControls::show(std::string_view language, gui_widgets::Widgets& widgets, GuiPlayer* player,
                          const GlobalPreferences* preferences,
                          const std::function<void(const std::string&)>& write_failed) {
    const bool mute_changed =
        ui::checkbox(widgets, 1, locale::text(language, "volume-controls-mute"), &muted);
    if (muted) ImGui::BeginDisabled();
    ImGui::AlignTextToFramePadding();
    ui::label(widgets, locale::text(language, "volume-controls-volume"));
    ImGui::SameLine();
    ImGui::PushID(2);
    const bool slider_changed = ImGui::SliderFloat("##volume", &volume, 0.0f, 100.0f);
    // Both queries refer to the item drawn last, so they must stay directly after the slider.
    const bool active = ImGui::IsItemActive();
    const bool drag_ended = ImGui::IsItemDeactivatedAfterEdit();
    ui::record_last(widgets, gui_widgets::WidgetRecord::Kind::Area, "slider:volume", !muted, false,
                    slider_changed);
    ImGui::PopID();
    if (muted) ImGui::EndDisabled();
    // Committed: a drag ended, or the value changed while not dragged.
    const bool committed = drag_ended || (slider_changed && !active);

    if ((mute_changed || slider_changed) && player) player->set_volume(factor());
    // A volume given on the command line still reaches the player above, but ends here without
    // being saved.
    if (!(mute_changed || committed) || !preferences || preferences->cli.volume) return;
    const float saved_volume = volume / 100.0f;
    auto r = preferences->write_preferences([&](PreferencesWriter& w) {
        // Writing just what changed keeps a mute click from storing a new volume.
        if (mute_changed) w.set_mute(muted);
        if (committed) w.set_volume(saved_volume);
    });
    if (!r) {
        logger("vindle_desktop::gui")->warn("Couldn't update volume preferences: {}", r.error());
        if (write_failed) write_failed(r.error());
    }
}

}  // namespace vindle::desktop::gui
