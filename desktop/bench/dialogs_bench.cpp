// One headless GUI frame with the Open dialog (every section open), the
// Preferences dialog and a network prompt, against a frame of the toolkit's
// own demo window, in the same context and run:
//
//   DialogsFrame_ours / DialogsFrame_anchor   (goal <= 1.0)
//
// Ours looks every text up on every frame, as the GUI does.

#include <unistd.h>

#include <filesystem>

#include <benchmark/benchmark.h>
#include <imgui/imgui.h>

#include "desktop/gui/dialogs/dialogs.hpp"
#include "desktop/gui/vindle_gui.hpp"
#include "desktop/settings/cli.hpp"
#include "desktop/settings/global_preferences.hpp"

namespace vindle::desktop::gui {
namespace {

namespace fs = std::filesystem;

// One context for both halves of the pair.
ImGuiContext* shared_context() {
    static ImGuiContext* context = [] {
        ImGuiContext* c = ImGui::CreateContext();
        ImGui::SetCurrentContext(c);
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1280, 900);
        io.DeltaTime = 1.0f / 60.0f;
        io.MousePos = ImVec2(5, 5);
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        add_bidi_control_glyphs(io.Fonts->Fonts[0]);
        return c;
    }();
    ImGui::SetCurrentContext(context);
    return context;
}

GlobalPreferences& preferences() {
    static GlobalPreferences* prefs = [] {
        const fs::path dir =
            fs::temp_directory_path() / ("vindle-dialogs-bench-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        const std::vector<std::string> args{"vindle", "--config", dir.string()};
        auto opt = parse_command_line(args);
        auto g = GlobalPreferences::load(std::move(*opt));
        return new GlobalPreferences(std::move(*g));
    }();
    return *prefs;
}

void DialogsFrame_ours(benchmark::State& state) {
    shared_context();
    VindleGui gui(&preferences(), EventLoopProxy(), nullptr);
    auto& d = gui.dialogs();
    d.open_visible = true;
    d.open->open_sections_once = true;
    d.preferences_dialog.emplace(preferences(), std::vector<GraphicsBackend>{GraphicsBackend::Vulkan},
                                 std::vector<std::string>{"Speakers", "Headphones"});
    DialogDescriptor prompt;
    prompt.kind = DialogDescriptor::Kind::NetworkAccess;
    prompt.network.host = "example.org";
    prompt.network.port = 843;
    d.open_dialog(std::move(prompt));
    for (auto _ : state) {
        ImGui::NewFrame();
        gui.update(false, nullptr, nullptr, 0, false);
        ImGui::Render();
        benchmark::DoNotOptimize(ImGui::GetDrawData());
    }
}

void DialogsFrame_anchor(benchmark::State& state) {
    shared_context();
    bool open = true;
    for (auto _ : state) {
        ImGui::NewFrame();
        ImGui::ShowDemoWindow(&open);
        ImGui::Render();
        benchmark::DoNotOptimize(ImGui::GetDrawData());
    }
}

BENCHMARK(DialogsFrame_ours);
BENCHMARK(DialogsFrame_anchor);

}  // namespace
}  // namespace vindle::desktop::gui
