/*
 * Hands out outline colours in rotation and draws the button that queues a request for an object's
 * window, with the same label the window takes as its title.
 */
#include "core/debug_ui/display_object.hpp"

#include <imgui/imgui.h>

#include <atomic>

#include "core/debug_ui/names.hpp"

namespace vindle::debug_ui {

std::array<float, 3> next_debug_rect_color() {
    static std::atomic<uint64_t> counter{0};
    return DEBUG_RECT_COLORS[counter.fetch_add(1) % DEBUG_RECT_COLORS.size()];
}

std::string display_object_title(DisplayObject object) { return summary_label(object); }

void open_display_object_button(UpdateContext& context, DisplayObject object, Messages& messages,
                                std::optional<DisplayObjectHandle>* hovered) {
    // The address scopes the ImGui id, so buttons with equal labels stay distinct.
    ImGui::PushID(object.get());
    if (ImGui::Button(summary_label(object).c_str()))
        messages.push_back(Message::open(DisplayObjectHandle(context.gc(), object)));
    if (hovered != nullptr && ImGui::IsItemHovered()) hovered->emplace(context.gc(), object);
    ImGui::PopID();
}

}  // namespace vindle::debug_ui
