// The EditText panel.
#include <imgui/imgui.h>

#include "core/debug_ui/display_object/panels.hpp"
#include "core/debug_ui/display_object/rows.hpp"
#include "core/display_object/edit_text.hpp"

namespace vindle::debug_ui {

void show_edit_text(DisplayObjectWindow&, UpdateContext&, DisplayObject object, Messages&) {
    auto field = object.as<display_object::EditText>();
    if (!field) return;
    if (ImGui::BeginTable("edit_text", 2, ImGuiTableFlags_RowBg)) {
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::TextUnformatted("Text");
        ImGui::TableNextColumn();
        ImGui::TextUnformatted(field->text().to_utf8().c_str());
        ImGui::EndTable();
    }
}

}  // namespace vindle::debug_ui
