/*
 * Draws an AVM1 object's name as its window content, first clearing the hovered display object
 * kept from before.
 */
#include "core/debug_ui/script_windows.hpp"

#include <imgui/imgui.h>

#include "core/debug_ui/names.hpp"

namespace vindle::debug_ui {

void Avm1ObjectWindow::show(UpdateContext&, vindle::avm1::Object object, Messages&) {
    hovered_debug_rect.reset();
    const std::string name = avm1::object_name(object);
    ImGui::TextUnformatted(name.c_str());
}

}  // namespace vindle::debug_ui
