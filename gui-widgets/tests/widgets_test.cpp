// The widget layer's identities are the toolkit's: a widget given index `id`
// is the item "##item" under PushID(id), so that the toolkit's tools (and code
// that names an item by its identity) find it.

#include <functional>

#include <gtest/gtest.h>
#include <imgui/imgui.h>
#include <imgui/imgui_internal.h>

#include "gui-widgets/widgets.hpp"

namespace vindle::gui_widgets {
namespace {

TEST(WidgetsTest, AWidgetsIdentityIsTheToolkits) {
    ImGuiContext* context = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(800, 600);
    io.DeltaTime = 1.0f / 60.0f;
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    Widgets widgets;
    struct Case {
        const char* what;
        int id;
        std::function<void(int)> draw;
    };
    const Case cases[] = {
        {"button", 7, [&](int id) { widgets.button(id, "Button"); }},
        {"checkbox", -3, [&](int id) { widgets.checkbox(id, "Box", false); }},
        {"tab", 123456, [&](int id) { widgets.tab(id, "Tab", false); }},
    };
    for (const Case& c : cases) {
        ImGuiID theirs = 0;
        // The pointer held down over the widget makes it the active item.
        io.MousePos = ImVec2(60, 45);
        for (int frame = 0; frame < 3; ++frame) {
            io.MouseDown[0] = frame == 2;
            ImGui::NewFrame();
            ImGui::SetNextWindowPos(ImVec2(40, 30));
            ImGui::SetNextWindowSize(ImVec2(300, 200));
            ImGui::Begin(c.what, nullptr, ImGuiWindowFlags_NoDecoration);
            ImGui::PushID("row");
            ImGui::PushID(c.id);
            theirs = ImGui::GetID("##item");
            ImGui::PopID();
            c.draw(c.id);
            ImGui::PopID();
            ImGui::End();
            ImGui::Render();
        }
        EXPECT_EQ(ImGui::GetActiveID(), theirs) << c.what;
        EXPECT_NE(theirs, 0u) << c.what;
        io.MouseDown[0] = false;
        ImGui::NewFrame();
        ImGui::Render();
    }
    ImGui::DestroyContext(context);
}

}  // namespace
}  // namespace vindle::gui_widgets
