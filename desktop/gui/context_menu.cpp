/*
 * Draws the context menu with Dear ImGui and tells the event loop what was chosen. show() runs
 * once per frame: it measures the entries, places the window using its size from the previous
 * frame, draws the caller's items and then the player's own entries, and returns false when the
 * menu should close. Choices are not carried out here but sent as events. The position, the
 * caption cache and shown_ carry state from one frame to the next.
 */
#include "desktop/gui/context_menu.hpp"

#include <algorithm>
#include <cfloat>
#include <utility>

#include <imgui/imgui_internal.h>

#include "desktop/gui/locale.hpp"

namespace vindle::desktop::gui {

namespace {

void send(const EventLoopProxy& proxy, VindleEventKind kind, size_t index = 0, bool flag = false) {
    VindleEvent event(kind);
    event.index = index;
    event.flag = flag;
    (void)proxy.send(std::move(event));  // a loop that has ended takes nothing
}

bool any_modifier(const ImGuiIO& io) { return io.KeyCtrl || io.KeyShift || io.KeyAlt || io.KeySuper; }

}  // namespace

// Keeps the reordered captions so that the bidi work is not repeated each frame. A new language or
// item count rebuilds the whole list; the reference returned is valid until the next rebuild.
const std::string& ContextMenu::shown_caption(std::string_view language, size_t i) {
    if (shown_language_ != language || shown_captions_.size() != items.size()) {
        shown_language_.assign(language);
        shown_captions_.assign(items.size(), {});
        for (size_t k = 0; k < items.size(); ++k)
            shown_captions_[k] = {items[k].caption, locale::reorder_bidi(language, items[k].caption)};
    }
    auto& [caption, shown] = shown_captions_[i];
    // Catches a caption that changed while the number of items stayed the same.
    if (caption != items[i].caption) {
        caption = items[i].caption;
        shown = locale::reorder_bidi(language, caption);
    }
    return shown;
}

bool ContextMenu::show(std::string_view language, gui_widgets::Widgets& widgets, const EventLoopProxy& proxy,
                       bool fullscreen, bool smooth_motion, bool lower_resolution_when_slow) {
    ImGuiIO& io = ImGui::GetIO();
    // The place is taken once, on the first call, so the menu does not follow the mouse
    // afterwards. Without a valid mouse position it opens in the top left corner.
    if (!position) {
        ImVec2 at = ImGui::IsMousePosValid(&io.MousePos) ? io.MousePos : ImVec2(0, 0);
        position = ContextMenuPosition{at.x, at.y};
    }
    const std::string smooth_text = locale::text(language, "context-menu-smooth-motion");
    const std::string auto_scale_text = locale::text(language, "context-menu-auto-scale");
    const std::string auto_scale_help = locale::text(language, "context-menu-auto-scale-help");
    const std::string report_text = locale::text(language, "context-menu-report");
    const std::string exit_text =
        fullscreen ? locale::text(language, "context-menu-exit-fullscreen") : std::string();
    constexpr std::string_view EXIT_SHORTCUT = "F11";

    // The menu's width: its widest entry, at most the limit.
    const ImGuiStyle& base = ImGui::GetStyle();
    float content = 0;
    // The same frame padding is pushed again for drawing, so the measured widths fit the drawn
    // entries.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(2, 0));
    for (const auto& item : items)
        content = std::max(content, gui_widgets::Widgets::natural_width(item.caption, item.checked));
    // Wider entries wrap.
    content = std::max({content, gui_widgets::Widgets::natural_width(smooth_text, true),
                        gui_widgets::Widgets::natural_width(auto_scale_text, true),
                        gui_widgets::Widgets::natural_width(report_text, false)});
    if (fullscreen)
        content = std::max(content, gui_widgets::Widgets::natural_width(exit_text, false, EXIT_SHORTCUT));
    ImGui::PopStyleVar();
    const float width = std::min(CONTEXT_MENU_MAX_WIDTH, content + base.WindowPadding.x * 2);

    // Kept inside the screen: the size of the last frame tells how far it reaches.
    ImGuiWindow* last = ImGui::FindWindowByName("##vindle-context-menu");
    ImVec2 at(position->x, position->y);
    // On an 800 wide screen, a 200 wide menu opened at x = 700 moves to 600. For a menu larger
    // than the screen the inner max gives 0, which pins it to the edge and keeps the upper bound
    // of clamp from falling below the lower. `position` itself is left alone, so the place is
    // worked out afresh each frame.
    if (last != nullptr) {
        at.x = std::clamp(at.x, 0.0f, std::max(0.0f, io.DisplaySize.x - last->Size.x));
        at.y = std::clamp(at.y, 0.0f, std::max(0.0f, io.DisplaySize.y - last->Size.y));
    }
    ImGui::SetNextWindowPos(at, ImGuiCond_Always);
    // Equal minimum and maximum fix the width, while the height follows the content.
    ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0), ImVec2(width, FLT_MAX));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, base.WindowPadding);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, base.PopupRounding);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, base.PopupBorderSize);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(2, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoFocusOnAppearing;
    bool clicked = false;
    ImVec2 menu_min, menu_max;
    if (ImGui::Begin("##vindle-context-menu", nullptr, flags)) {
        // The window does not take focus when it appears, so it is raised by hand each frame to
        // stay above the others.
        ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
        for (size_t i = 0; i < items.size(); ++i) {
            const auto& item = items[i];
            if (i != 0 && item.separator_before) widgets.separator();
            const int id = static_cast<int>(i);
            // Shown in visual order (the toolkit lays text out left to right);
            // the caption itself is never parsed. A ticked item is clickable
            // even when the player disabled it.
            const std::string& shown = shown_caption(language, i);
            bool hit =
                item.checked ? widgets.checkbox(id, shown, true) : widgets.button(id, shown, item.enabled);
            if (hit) {
                send(proxy, VindleEventKind::ContextMenuItemClicked, i);
                clicked = true;
                // Set for the caller's items only; the player's own entries below just close the
                // menu.
                item_chosen = true;
            }
        }
        if (!items.empty()) widgets.separator();
        // The own entries take the ids after the items: with 5 items they are 5, 6, 7 and, in
        // fullscreen, 8. Two entries with one id would clash.
        const int base_id = static_cast<int>(items.size());
        if (widgets.checkbox(base_id, smooth_text, smooth_motion)) {
            // The event carries the state wanted, not the present one, hence the negation.
            send(proxy, VindleEventKind::ToggleSmoothMotion, 0, !smooth_motion);
            clicked = true;
        }
        if (widgets.checkbox(base_id + 1, auto_scale_text, lower_resolution_when_slow)) {
            send(proxy, VindleEventKind::ToggleAutoScale, 0, !lower_resolution_when_slow);
            clicked = true;
        }
        widgets.tooltip(auto_scale_help);
        if (widgets.button(base_id + 2, report_text)) {
            send(proxy, VindleEventKind::ReportProblem);
            clicked = true;
        }
        if (fullscreen) {
            widgets.separator();
            if (widgets.button(base_id + 3, exit_text, true, EXIT_SHORTCUT)) {
                send(proxy, VindleEventKind::ExitFullscreen);
                clicked = true;
            }
        }
        menu_min = ImGui::GetWindowPos();
        menu_max = ImVec2(menu_min.x + ImGui::GetWindowWidth(), menu_min.y + ImGui::GetWindowHeight());
    }
    // ImGui requires End() even when Begin() returned false, and the 5 must match the number of
    // style pushes above.
    ImGui::End();
    ImGui::PopStyleVar(5);
    widgets.record_area(gui_widgets::WidgetRecord::Kind::Area, "context-menu", menu_min, menu_max);

    if (clicked) return false;
    // The click that opened the menu may still be reported in its first frame.
    const bool first_frame = !shown_;
    shown_ = true;
    // Buttons 0 to 2 are left, right and middle; a press of any of them outside the menu closes
    // it.
    for (int b = 0; b < 3 && !first_frame; ++b) {
        if (!ImGui::IsMouseClicked(b)) continue;
        const ImVec2 p = io.MousePos;
        // The right and bottom edges count as outside. A click inside that chose nothing, as on a
        // separator, keeps the menu open.
        if (p.x < menu_min.x || p.y < menu_min.y || p.x >= menu_max.x || p.y >= menu_max.y) return false;
    }
    // Reading the request also clears it, so one request does not close a later menu too.
    if (std::exchange(escape_requested, false)) return false;
    // The false turns off key repeat, so holding Escape counts once; Escape together with a
    // modifier is ignored.
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false) && !any_modifier(io)) return false;
    return true;
}

}  // namespace vindle::desktop::gui
