/*
 * Draws two overlays with ImGui and picks the window's pointer shape. The notice is an auto-sized
 * ImGui window built through the widgets layer, which also records its area, while the redraw
 * outlines go straight to the foreground draw list. Both drawing functions must therefore run
 * between the start and the end of an ImGui frame. The pointer choice is a pure function of its
 * arguments.
 */
#include "desktop/gui/overlays.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace vindle::desktop::gui {

void draw_renderer_notice(gui_widgets::Widgets& widgets, ImVec2 centre, float opacity) {
    // Written as a negated comparison so that a NaN opacity returns here too.
    if (!(opacity > 0.0f)) return;
    opacity = std::min(opacity, 1.0f);
    ImGui::SetNextWindowPos(centre, ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    // Windows of the tooltip layer are filled with the popup colour.
    ImGui::PushStyleColor(ImGuiCol_PopupBg, ImVec4(0, 0, 0, 150.0f / 255.0f * opacity));
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 1, 1, opacity));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(14, 8));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 6.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_PopupRounding, 6.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_PopupBorderSize, 0.0f);
    // A minimum of 1 by 1 lets the box shrink to its text and padding. The pops at the end must
    // match the six variables and two colours pushed here.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
    // The tooltip flag puts the window on the layer above the dialogs.
    constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoInputs |
                                       ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoFocusOnAppearing |
                                       ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize |
                                       ImGuiWindowFlags_Tooltip;
    if (ImGui::Begin("##renderer-notice", nullptr, flags)) {
        // Brings the text to 15 points whatever size the font was loaded at: a 30-point font gets
        // a scale of 0.5.
        ImGui::SetWindowFontScale(15.0f / ImGui::GetFont()->FontSize);
        widgets.text(RENDERER_NOTICE_TEXT);
        ImVec2 pos = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
        widgets.record_area(gui_widgets::WidgetRecord::Kind::Area, "renderer-notice", pos,
                            ImVec2(pos.x + size.x, pos.y + size.y));
    }
    // ImGui requires End even when Begin returned false.
    ImGui::End();
    ImGui::PopStyleVar(6);
    ImGui::PopStyleColor(2);
}

bool redraw_regions_shown() {
    static const bool shown = [] {
        const char* v = std::getenv("VINDLE_SHOW_REDRAW_REGIONS");
        return v != nullptr && std::strcmp(v, "1") == 0;
    }();
    return shown;
}

std::vector<std::array<float, 4>> draw_redraw_regions(std::span<const RedrawPane> panes) {
    std::vector<std::array<float, 4>> drawn;
    ImDrawList* list = ImGui::GetForegroundDrawList();
    for (const RedrawPane& pane : panes) {
        // Tested before the movie size, so a wholly redrawn pane is outlined even when its movie
        // size is still zero.
        if (pane.whole) {
            list->AddRect(pane.min, pane.max, IM_COL32(255, 255, 0, 255), 0.0f, 0, 2.0f);
            drawn.push_back({pane.min.x, pane.min.y, pane.max.x, pane.max.y});
            continue;
        }
        if (pane.movie_width <= 0 || pane.movie_height <= 0) continue;
        // Points per movie pixel. A pane from x 100 to 500 showing an 800-pixel-wide movie gives
        // 0.5, so a region starting at pixel 200 is outlined from x 200.
        float sx = (pane.max.x - pane.min.x) / pane.movie_width;
        float sy = (pane.max.y - pane.min.y) / pane.movie_height;
        for (const auto& r : pane.regions) {
            ImVec2 a(pane.min.x + float(r[0]) * sx, pane.min.y + float(r[1]) * sy);
            ImVec2 b(pane.min.x + float(r[2]) * sx, pane.min.y + float(r[3]) * sy);
            list->AddRect(a, b, IM_COL32(255, 0, 0, 255), 0.0f, 0, 1.0f);
            drawn.push_back({a.x, a.y, b.x, b.y});
        }
    }
    return drawn;
}

std::optional<PointerShape> window_pointer(bool gui_wants_pointer, ImGuiMouseCursor gui_cursor,
                                           bool main_player, bool loading) {
    if (!gui_wants_pointer) {
        if (main_player) return std::nullopt;
        if (loading) return PointerShape::Progress;
    }
    // Also reached when the GUI does not want the pointer but there is neither a main player nor
    // loading.
    switch (gui_cursor) {
        case ImGuiMouseCursor_None: return PointerShape::None;
        case ImGuiMouseCursor_TextInput: return PointerShape::Text;
        case ImGuiMouseCursor_ResizeAll: return PointerShape::ResizeAll;
        case ImGuiMouseCursor_ResizeNS: return PointerShape::ResizeNS;
        case ImGuiMouseCursor_ResizeEW: return PointerShape::ResizeEW;
        case ImGuiMouseCursor_ResizeNESW: return PointerShape::ResizeNESW;
        case ImGuiMouseCursor_ResizeNWSE: return PointerShape::ResizeNWSE;
        case ImGuiMouseCursor_Hand: return PointerShape::Hand;
        case ImGuiMouseCursor_NotAllowed: return PointerShape::NotAllowed;
        default: return PointerShape::Arrow;
    }
}

}  // namespace vindle::desktop::gui
