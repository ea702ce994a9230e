/*
 * Builds the player window's GUI frame in immediate mode: shortcuts, menu bar, movie tabs, dialogs
 * and loading indicator come first, then, if a player is there, its debug windows, the files they
 * want saved and the context menu. A chosen tab is not switched here but sent as an event through
 * the proxy. What outlasts a frame is mainly the open context menu with the side it belongs to,
 * and whether the sound was paused before the search window opened. The repaint flag is cleared at
 * each update and set again by whatever is still moving.
 */
#include "desktop/gui/vindle_gui.hpp"

#include "core/debug_ui/debug_ui.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <numbers>

#include <imgui/imgui_internal.h>

#include "base/log.hpp"
#include "desktop/gui/dialogs/dialogs.hpp"
#include "desktop/gui/locale.hpp"
#include "desktop/gui/menu_bar.hpp"
#include "desktop/settings/global_preferences.hpp"
#include "desktop/settings/launch_options.hpp"

namespace vindle::desktop::gui {

namespace {

// Snaps to the nearest 1/32 of a point: 10.3 becomes 330/32 = 10.3125.
float round_to_32nd(float v) { return std::round(v * 32.0f) / 32.0f; }

}  // namespace

// The limits of 24 and 56 hold in zoomed pixels, and the result is turned back into points. A
// 600-point area gives 48 at zoom 1; at zoom 2 it gives 96, cut to 56, so 28 points. `zoom` must
// not be zero.
float loading_indicator_size(float area_height, float zoom) {
    const float logical = std::clamp(0.08f * area_height * zoom, 24.0f, 56.0f);
    return logical / zoom;
}

bool save_with_dialog(FilePicker& picker, const SaveRequest& request) {
    auto path = picker.pick_save_file(request.suggested_name);
    if (!path) return false;  // cancelled: nothing written
    std::ofstream out(*path, std::ios::binary | std::ios::trunc);
    if (out)
        out.write(reinterpret_cast<const char*>(request.bytes.data()), std::streamsize(request.bytes.size()));
    // Closing flushes what is still buffered, so a write error that shows up only then is caught
    // by the check below.
    if (out) out.close();
    if (!out) {
        logger("vindle_desktop::gui")
            ->error("Couldn't save {} to {:?}: {}", request.suggested_name, path->string(),
                    std::strerror(errno));
        return false;
    }
    return true;
}

VindleGui::VindleGui(const GlobalPreferences* preferences, EventLoopProxy proxy,
                     std::shared_ptr<FilePicker> picker)
    : preferences_(preferences), proxy_(std::move(proxy)), picker_(std::move(picker)) {
    // The lambda holds its own share of the picker and not `this`, so a copy of it does not depend
    // on the GUI's lifetime. It can be replaced, as `start_save` is a public member.
    if (picker_) start_save = [picker = picker_](SaveRequest request) { save_with_dialog(*picker, request); };
    const LaunchOptions options = preferences_ ? LaunchOptions::from(*preferences_) : LaunchOptions{};
    dialogs_ = std::make_unique<Dialogs>(preferences_, proxy_, picker_, options);
    menu_bar_ = std::make_unique<MenuBar>(preferences_, proxy_, options);
}

// Defined here because the header only declares Dialogs and MenuBar, and their unique_ptrs need
// the full types to delete them.
VindleGui::~VindleGui() = default;

std::string VindleGui::language() const {
    return preferences_ ? preferences_->language() : fallback_language;
}

void VindleGui::open_context_menu(ContextMenu menu, bool side) {
    context_menu_.emplace(std::move(menu));
    context_menu_side_ = side;
}

// Without a main player the frame ends after the loading indicator, and an open context menu is
// kept but not shown. `side` is used only to close a menu that belongs to it.
void VindleGui::update(bool menu, GuiPlayer* main, GuiPlayer* side, double height_offset, bool loading) {
    const std::string lang = language();
    const ImGuiIO& io = ImGui::GetIO();
    repaint_requested = false;
    menu_bar_->consume_shortcuts(main);
    if (menu) menu_bar_->show(lang, widgets, main, *dialogs_);

    if (!movie_tabs.empty()) {
        ImGui::SetNextWindowPos(ImVec2(0, menu ? 24.0f : 0.0f));
        ImGui::SetNextWindowSize(ImVec2(io.DisplaySize.x, 24.0f));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(4, 2));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(6, 2));
        // ImGui's default minimum window size of 32 points would stretch this 24-point bar.
        ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
        constexpr ImGuiWindowFlags flags =
            ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
            ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBringToFrontOnFocus;
        if (ImGui::Begin("##vindle-movie-tabs", nullptr, flags)) show_movie_tabs();
        widgets.record_area(gui_widgets::WidgetRecord::Kind::Area, "movie-tabs", ImGui::GetWindowPos(),
                            ImVec2(ImGui::GetWindowPos().x + ImGui::GetWindowWidth(),
                                   ImGui::GetWindowPos().y + ImGui::GetWindowHeight()));
        // ImGui wants End() whatever Begin() returned, and the four style values pushed above must
        // all be popped.
        ImGui::End();
        ImGui::PopStyleVar(4);
    }

    dialogs_->show(lang, widgets, main);
    if (dialogs_->export_bundle && dialogs_->export_bundle->status->get() == ExportStatus::Exporting)
        repaint_requested = true;  // the spinner turns until the job ends

    if (loading) loading_indicator(height_offset);

    if (main == nullptr) return;

    const bool search_before = main->display_object_search_open();
    // Set for the debug windows alone and taken off right after, so that the pointer is not left
    // behind when the call is over.
    debug_ui::set_window_recorder(widgets.recorder);
    main->show_debug_ui();
    debug_ui::set_window_recorder(nullptr);
    const bool search_after = main->display_object_search_open();
    // The sound is held while the search window is open. Opening notes whether it was paused
    // already, and closing plays it again only if it was not. The window's state is compared
    // around show_debug_ui(), so what counts is a change made during that call.
    if (!search_before && search_after) {
        sound_paused_before_search_ = main->sound_paused();
        main->pause_sound();
    } else if (search_before && !search_after) {
        if (sound_paused_before_search_) {
            main->pause_sound();
        } else {
            main->play_sound();
        }
    }
    for (auto& request : main->take_save_requests()) {
        if (picker_ && picker_->busy()) continue;  // dropped while a dialog is being opened
        if (start_save) start_save(std::move(request));
    }

    if (context_menu_) {
        const bool keep =
            context_menu_->show(lang, widgets, proxy_, main->is_fullscreen(), main->smooth_motion(),
                                preferences_ ? preferences_->auto_scale() : auto_scale);
        if (!keep) {
            // The close event goes to the player the menu belongs to, so the main player is not
            // told about a menu of the movie beside it.
            if (context_menu_side_) {
                if (side != nullptr) {
                    close_menu_of(side);
                } else {
                    context_menu_.reset();  // nobody beside to tell
                }
            } else {
                close_menu_of(main);
            }
        }
    }
}

void VindleGui::show_movie_tabs() {
    const std::string lang = language();
    const bool released = ImGui::IsMouseReleased(ImGuiMouseButton_Left);
    for (size_t i = 0; i < movie_tabs.size(); ++i) {
        if (i != 0) ImGui::SameLine();
        const std::string label = movie_tabs[i] ? *movie_tabs[i] : locale::text(lang, "movie-tabs-main");
        bool hovered = false;
        const bool clicked = widgets.tab(static_cast<int>(i), label, i == current_tab, &hovered);
        // Letting the button go over a tab selects it even if the press began elsewhere. When both
        // conditions hold, still only one event is sent.
        if (clicked || (hovered && released)) {
            VindleEvent event(VindleEventKind::SelectMovieTab);
            event.index = i;
            (void)proxy_.send(std::move(event));
        }
    }
}

void VindleGui::close_menu_of(GuiPlayer* player) {
    if (!context_menu_) return;
    // The menu is moved out and the slot emptied before the player is called, so the slot is
    // already free if the player's handling leads back here. With no player the menu goes without
    // a close event.
    ContextMenu menu = std::move(*context_menu_);
    context_menu_.reset();
    if (player == nullptr) return;
    player->handle_event(menu.close_event);
    // The custom items are kept when one was chosen and cleared when the menu was closed without a
    // choice.
    if (!menu.item_chosen) player->clear_custom_menu_items();
}

void VindleGui::close_context_menu(GuiPlayer* main) { close_menu_of(main); }

void VindleGui::on_player_destroyed() {
    dialogs_->on_player_destroyed();
    movie_tabs.clear();
    current_tab = 0;
}

void VindleGui::loading_indicator(double height_offset) {
    const ImGuiIO& io = ImGui::GetIO();
    // `height_offset` is in framebuffer pixels: 48 at a scale of 2 puts the top at 24 points. A
    // scale of zero counts as 1, to avoid dividing by it.
    const float ppp = io.DisplayFramebufferScale.y > 0 ? io.DisplayFramebufferScale.y : 1.0f;
    // The screen less the safe-area insets (none on this platform), its top
    // below the bars.
    const float top = round_to_32nd(static_cast<float>(height_offset) / ppp);
    const ImVec2 area_min(0, top);
    const ImVec2 area_max(round_to_32nd(io.DisplaySize.x), round_to_32nd(io.DisplaySize.y));
    const float area_h = std::max(0.0f, area_max.y - area_min.y);
    const float d = loading_indicator_size(area_h, zoom);
    const ImVec2 centre((area_min.x + area_max.x) / 2, (area_min.y + area_max.y) / 2);
    const ImVec2 sq_min(centre.x - d / 2, centre.y - d / 2), sq_max(centre.x + d / 2, centre.y + d / 2);
    widgets.record_area(gui_widgets::WidgetRecord::Kind::Spinner, "loading", sq_min, sq_max);

    ImDrawList* list = ImGui::GetForegroundDrawList();
    // Leaves room for the stroke inside the square: for d = 48 the radius is 20.4 and the width
    // 4.8, so the outer edge is 22.8 from the centre, within the half side of 24.
    const float r = 0.85f * d / 2;
    const float w = std::max(d / 10, 2.0f);
    list->AddCircle(centre, r, IM_COL32(255, 255, 255, 40), 0, w);
    // One turn takes 1.2 seconds; `p` is the part of the current turn already done, from 0 up to
    // 1.
    const double t = ImGui::GetTime() / 1.2;
    const double p = t - std::floor(t);
    ImVec2 points[32];
    for (int i = 0; i < 32; ++i) {
        // The 32 points span 0.7 of a turn, 252 degrees. Taking off a quarter turn puts the first
        // point at the top when `p` is 0, and as y grows downwards the arc turns clockwise.
        const double a = (i * 0.7 / 31 + p) * 2 * std::numbers::pi - std::numbers::pi / 2;
        points[i] = ImVec2(centre.x + r * static_cast<float>(std::cos(a)),
                           centre.y + r * static_cast<float>(std::sin(a)));
    }
    list->AddPolyline(points, 32, IM_COL32(255, 255, 255, 200), 0, w);
    // Keeps turning: the frame after this one is wanted too.
    repaint_requested = true;
}

}  // namespace vindle::desktop::gui
