#include "core/debug_ui/script_windows.hpp"

#include <imgui/imgui.h>

#include "core/avm2/class.hpp"
#include "core/debug_ui/names.hpp"

namespace vindle::debug_ui {

void Avm2ObjectWindow::show(UpdateContext& context, vindle::avm2::Object object, Messages& messages) {
    hovered_debug_rect.reset();
    if (auto cls = object->instance_class()) {
        ImGui::TextUnformatted("Class");
        ImGui::SameLine();
        if (ImGui::Button(("Class " + cls->name.err_message_utf8()).c_str()))
            messages.push_back(Message::open(ClassHandle(context.gc(), cls)));
    }
}

void Avm2ClassWindow::show(UpdateContext& context, gc::Gc<vindle::avm2::ClassData> cls, Messages& messages) {
    const std::string name = cls->name.err_message_utf8();
    ImGui::TextUnformatted(name.c_str());
    (void)context;
    (void)messages;
}

void Avm1ObjectWindow::show(UpdateContext&, vindle::avm1::Object object, Messages&) {
    hovered_debug_rect.reset();
    const std::string name = avm1::object_name(object);
    ImGui::TextUnformatted(name.c_str());
}

}  // namespace vindle::debug_ui
