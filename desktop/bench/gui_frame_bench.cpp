// One headless GUI frame in he-IL, with three movie tabs and a context menu of
// ten player items, against the same frame with every text looked up (and put
// in visual order) beforehand, in the same run:
//
//   GuiFrameHebrew_ours / GuiFrameHebrew_anchor   (goal <= 1.3)
//
// Ours looks each label up in the bundles and reorders it on every frame, as
// the GUI does; the anchor draws the same widgets from cached strings.

#include <benchmark/benchmark.h>
#include <imgui/imgui.h>
#include <imgui/imgui_internal.h>

#include "core/i18n/core_text.hpp"
#include "desktop/gui/locale.hpp"
#include "desktop/gui/vindle_gui.hpp"
#include "gui-widgets/shaped_text.hpp"

namespace vindle::desktop::gui {
namespace {

// Both benchmarks take every looked-up text from this one locale. It is written right to left, so
// the reordering has real work to do.
constexpr const char* LANGUAGE = "he-IL";

// The anchor numbers its buttons by position in this list, 0 to 9, and its fixed entries go on
// from 10. An eleventh key would give a button the number 10 as well, so 10 to 13 would have to
// move up.
const char* const KEYS[] = {"context-menu-play",         "context-menu-rewind",
                            "context-menu-forward",      "context-menu-back",
                            "context-menu-quality-low",  "context-menu-quality-medium",
                            "context-menu-quality-high", "context-menu-copy",
                            "context-menu-paste",        "context-menu-select-all"};

// Owns the ImGui context of one benchmark run. Each benchmark declares it first, so it is
// destroyed last, after the widgets that draw into it.
struct Context {
    ImGuiContext* context;
    Context() {
        context = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        // No settings file is read or written, so window positions saved by an earlier run cannot
        // change the layout. With no platform backend here, the size, time step and pointer below
        // have to be set by hand.
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1280, 720);
        io.DeltaTime = 1.0f / 60.0f;
        io.MousePos = ImVec2(400, 300);
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        // Called for its side effect: it builds the font atlas, adding the default font when there
        // is none. That must come before Fonts[0] is used and before the first NewFrame; the
        // pixels are not used.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        gui_widgets::add_bidi_control_glyphs(io.Fonts->Fonts[0]);
        gui_widgets::TextShaper::fonts_changed();  // as the GUI's painter does
    }
    ~Context() {
        ImGui::DestroyContext(context);
        // Comes after the destroy, when the fonts are gone, so that the next benchmark's context
        // starts with the shaper already told.
        gui_widgets::TextShaper::fonts_changed();
    }
};

// Gives fixed answers and ignores every command, so no frame changes the player's state. Full
// screen being on goes with the exit entry the anchor draws, and smooth motion being off with its
// unticked checkbox.
class StillPlayer final : public GuiPlayer {
public:
    bool is_fullscreen() const override { return true; }
    void set_fullscreen(bool) override {}
    bool smooth_motion() const override { return false; }
    void handle_event(const PlayerEvent&) override {}
    void clear_custom_menu_items() override {}
    bool sound_paused() const override { return false; }
    void pause_sound() override {}
    void play_sound() override {}
};

// The captions are left as core_text returns them; the anchor puts them through reorder_bidi
// itself, before its timed loop.
std::vector<ContextMenuItem> items() {
    std::vector<ContextMenuItem> out;
    for (const char* key : KEYS) out.push_back({i18n::core_text(LANGUAGE, key), true, false, false});
    return out;
}

void GuiFrameHebrew_ours(benchmark::State& state) {
    Context ctx;
    StillPlayer player;
    VindleGui gui(nullptr, EventLoopProxy(), nullptr);
    gui.fallback_language = LANGUAGE;
    // The tab without a name is the counterpart of the anchor's first tab, whose text is looked up
    // under movie-tabs-main.
    gui.movie_tabs = {std::nullopt, std::string("Second"), std::string("Third")};
    // Opened once, outside the timed loop. Nothing in the loop opens it again, so the measure
    // counts on the menu staying open from frame to frame.
    gui.open_context_menu(ContextMenu(PlayerEvent::mouse_up(0, 0, MouseButton::Right), items()), false);
    for (auto _ : state) {
        ImGui::NewFrame();
        // The 24 is also the height of the anchor's tab strip; change both together.
        gui.update(false, &player, nullptr, 24, false);
        ImGui::Render();
        benchmark::DoNotOptimize(ImGui::GetDrawData());
    }
}

// The same widgets, in the same windows, from texts prepared once.
void GuiFrameHebrew_anchor(benchmark::State& state) {
    Context ctx;
    gui_widgets::Widgets widgets;
    std::vector<std::string> captions;
    for (const auto& item : items()) captions.push_back(locale::reorder_bidi(LANGUAGE, item.caption));
    const std::string game = locale::text(LANGUAGE, "movie-tabs-main");
    const std::vector<std::string> tabs = {game, "Second", "Third"};
    const std::string smooth = locale::text(LANGUAGE, "context-menu-smooth-motion");
    const std::string auto_scale = locale::text(LANGUAGE, "context-menu-auto-scale");
    const std::string help = locale::text(LANGUAGE, "context-menu-auto-scale-help");
    const std::string report = locale::text(LANGUAGE, "context-menu-report");
    const std::string exit = locale::text(LANGUAGE, "context-menu-exit-fullscreen");
    for (auto _ : state) {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1280, 24));
        // ImGui's default minimum window size is 32 x 32, which would stretch the 24 pixel strip
        // to 32.
        ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
        if (ImGui::Begin("##vindle-movie-tabs", nullptr,
                         ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove)) {
            for (size_t i = 0; i < tabs.size(); ++i) {
                if (i) ImGui::SameLine();
                widgets.tab(int(i), tabs[i], i == 0);
            }
        }
        // End is due whatever Begin returned, so it stands outside the if.
        ImGui::End();
        ImGui::PopStyleVar();
        // Laid out as the menu lays itself out.
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(2, 0));
        // The widest entry sets the menu's width. With a padding of 8, a widest entry of 150 gives
        // 150 + 2 * 8 = 166, unless the maximum is lower. The help text is left out, as it shows
        // only in a tooltip.
        float width = 0;
        for (const auto& c : captions) width = std::max(width, gui_widgets::Widgets::natural_width(c, false));
        width = std::max({width, gui_widgets::Widgets::natural_width(smooth, true),
                          gui_widgets::Widgets::natural_width(auto_scale, true),
                          gui_widgets::Widgets::natural_width(report, false),
                          gui_widgets::Widgets::natural_width(exit, false, "F11")});
        width = std::min(CONTEXT_MENU_MAX_WIDTH, width + ImGui::GetStyle().WindowPadding.x * 2);
        ImGui::SetNextWindowPos(ImVec2(400, 300));
        // Equal minimum and maximum widths pin the width, while the height is left free for the
        // auto-resize to fit the entries.
        ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0), ImVec2(width, 1e9f));
        if (ImGui::Begin("##vindle-context-menu", nullptr,
                         ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize)) {
            for (size_t i = 0; i < captions.size(); ++i) widgets.button(int(i), captions[i]);
            widgets.separator();
            widgets.checkbox(10, smooth, false);
            widgets.checkbox(11, auto_scale, false);
            widgets.tooltip(help);
            widgets.button(12, report);
            widgets.separator();
            widgets.button(13, exit, true, "F11");
        }
        ImGui::End();
        ImGui::PopStyleVar();
        ImGui::Render();
        benchmark::DoNotOptimize(ImGui::GetDrawData());
    }
}

// The two times are read as a ratio, so an entry added to or dropped from one frame must be
// matched in the other.
BENCHMARK(GuiFrameHebrew_ours);
BENCHMARK(GuiFrameHebrew_anchor);

}  // namespace
}  // namespace vindle::desktop::gui
