// ImGui frames without a window, for the debug UI's tests.
#pragma once

#include <imgui/imgui.h>

namespace vindle::debug_ui {

// A new current ImGui context of the given display size: no settings file,
// its font atlas built so frames can be laid out.
inline ImGuiContext* make_headless_gui(ImVec2 display = ImVec2(1024, 768)) {
    ImGuiContext* gui = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = display;
    io.IniFilename = nullptr;
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    return gui;
}

}  // namespace vindle::debug_ui
