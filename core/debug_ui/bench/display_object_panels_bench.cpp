// The display-object window's two panels whose work grows with the object.
//
// movieclip_panel: one GUI frame of the MovieClip panel's frame table for a
// clip of 65,535 frames (ours) against the same for a clip of 30 frames
// (anchor); the table builds only the rows in view, so the two should cost
// about the same (goal: ours / anchor <= 1.2).
//
// text_panel: one GUI frame of the Text panel of a 100,000-character field in
// DejaVu Sans with its "Span List" and "Layout" sections open (every line's
// header and its JSON-quoted text built, the lines themselves closed) (ours),
// against laying the same field out again with `relayout_from` (anchor);
// showing the panel must cost well under one layout (goal: ours / anchor <= 0.5).
#include <benchmark/benchmark.h>
#include <imgui/imgui.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/task.hpp"
#include "core/avm1/player_engine.hpp"
#include "core/avm2/player_engine.hpp"
#include "core/backend/navigator.hpp"
#include "core/debug_ui/display_object/panels.hpp"
#include "core/debug_ui/display_object/rows.hpp"
#include "core/display_object/edit_text.hpp"
#include "core/display_object/stage.hpp"
#include "core/display_object/text_layout_context.hpp"
#include "core/player.hpp"
#include "core/player_builder.hpp"
#include "core/tests/font/test_util.hpp"
#include "tests/tools/swf_builder.hpp"

namespace vindle::debug_ui {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using namespace vindle::tests;

Bytes do_action(const std::string& js) {
    const fs::path src = fs::temp_directory_path() / ("vindle-dob-" + std::to_string(::getpid()) + ".js");
    std::ofstream(src) << js;
    const std::string cmd = "python3 " + std::string(VINDLE_SOURCE_DIR) + "/tests/tools/js2avm1 " +
                            src.string() + " --raw --swf 8";
    Bytes body;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        uint8_t buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) body.insert(body.end(), buf, buf + n);
        pclose(p);
    }
    fs::remove(src);
    while (!body.empty() && body.back() == 0) body.pop_back();
    body.push_back(0);
    return tag(tag_codes::DO_ACTION, body);
}

// A clip "clip" of `frames` frames with a label every 100 frames, and a text
// field "field" of `chars` characters, word-wrapped at 400 pixels.
Bytes panels_movie(uint16_t frames, size_t chars) {
    Bytes sprite;
    for (uint32_t f = 1; f <= frames; ++f) {
        if (f % 100 == 0) {
            const Bytes l = frame_label("f" + std::to_string(f));
            sprite.insert(sprite.end(), l.begin(), l.end());
        }
        const Bytes s = show_frame();
        sprite.insert(sprite.end(), s.begin(), s.end());
    }
    const std::string js =
        "_root.clip.stop();"
        "_root.createTextField(\"field\", 2, 0, 0, 400, 300);"
        "var f = _root.field; f.multiline = true; f.wordWrap = true;"
        "var tf = new TextFormat(); tf.font = \"DejaVu Sans\"; tf.size = 12;"
        "f.setNewTextFormat(tf);"
        "var w = \"Lorem ipsum dolor sit amet, consectetur adipiscing elit. \";"
        "var s = \"\"; while (s.length < " +
        std::to_string(chars) + ") { s += w; } f.text = s.substr(0, " + std::to_string(chars) + ");";
    Bytes tags;
    for (const Bytes& t : {define_sprite(40, frames, sprite), Place2(1).id(40).name("clip").bytes(),
                           do_action(js), show_frame(), end_tag()})
        tags.insert(tags.end(), t.begin(), t.end());
    return swf_file(8, tags);
}

class PanelPlayer {
public:
    PanelPlayer(uint16_t frames, size_t chars) {
        dir_ = fs::temp_directory_path() / ("vindle-dob-" + std::to_string(::getpid()) + "-" +
                                            std::to_string(frames) + "-" + std::to_string(chars));
        fs::create_directories(dir_);
        const Bytes movie = panels_movie(frames, chars);
        std::ofstream(dir_ / "movie.swf", std::ios::binary)
            .write(reinterpret_cast<const char*>(movie.data()), static_cast<std::streamsize>(movie.size()));
        FrameHooks hooks = vindle::avm1::frame_hooks_with_avm1();
        vindle::avm2::install(hooks);
        player_ = PlayerBuilder()
                      .with_navigator(std::make_unique<NullNavigatorBackend>(dir_, NullSpawner(executor_)))
                      .with_ui(std::make_unique<font_testing::FontFilesUi>())
                      .with_hooks(std::move(hooks))
                      .with_autoplay(true)
                      .build();
        player_->lock()->fetch_root_movie((dir_ / "movie.swf").string(), {}, nullptr);
        executor_->run_until_idle();
        player_->lock()->run_frame();
        player_->lock()->run_frame();
        gui_ = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(1024, 768);
        io.IniFilename = nullptr;
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    }
    ~PanelPlayer() {
        ImGui::DestroyContext(gui_);
        player_.reset();
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    template <class F>
    void in_player(F&& f) {
        player_->lock()->mutate_with_update_context(std::forward<F>(f));
    }
    // One GUI frame holding one window drawn by `f(context)`.
    template <class F>
    void gui_frame(F&& f) {
        ImGui::SetCurrentContext(gui_);
        ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        ImGui::SetNextWindowSize(ImVec2(700, 600));
        ImGui::Begin("panel");
        in_player(f);
        ImGui::End();
        ImGui::Render();
    }
    static DisplayObject child(UpdateContext& c, const char* name) {
        const wstr::WString n = wstr::WString::from_utf8(name);
        return c.stage->root_clip()->raw_container()->find_by_name(n.as_wstr(), true);
    }
    DisplayObjectWindow window;

private:
    fs::path dir_;
    std::shared_ptr<LocalExecutor> executor_ = std::make_shared<LocalExecutor>();
    SharedPlayerRef player_;
    ImGuiContext* gui_ = nullptr;
};

void frame_table(benchmark::State& state, uint16_t frames) {
    PanelPlayer p(frames, 10);
    // Mid-table, following the current frame as a playing clip would.
    p.in_player([&](UpdateContext& c) {
        goto_frame_from_ui(c, *PanelPlayer::child(c, "clip").as<display_object::MovieClip>(),
                           static_cast<uint16_t>(frames / 2), false);
    });
    p.window.track_current_frame = true;
    for (auto _ : state)
        p.gui_frame([&](UpdateContext& c) {
            show_frame_table(p.window, c, *PanelPlayer::child(c, "clip").as<display_object::MovieClip>());
        });
}

void BM_movieclip_panel_ours(benchmark::State& state) { frame_table(state, 65535); }
void BM_movieclip_panel_anchor(benchmark::State& state) { frame_table(state, 30); }
BENCHMARK(BM_movieclip_panel_ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_movieclip_panel_anchor)->Unit(benchmark::kMicrosecond);

constexpr size_t TEXT_CHARS = 100000;

void BM_text_panel_ours(benchmark::State& state) {
    PanelPlayer p(1, TEXT_CHARS);
    Messages messages;
    for (auto _ : state) {
        p.gui_frame([&](UpdateContext& c) {
            for (const char* section : {"Span List", "Layout"})
                ImGui::GetStateStorage()->SetInt(ImGui::GetID(section), 1);
            show_edit_text(p.window, c, PanelPlayer::child(c, "field"), messages);
        });
        messages.clear();
    }
}

void BM_text_panel_anchor(benchmark::State& state) {
    PanelPlayer p(1, TEXT_CHARS);
    for (auto _ : state)
        p.gui_frame([&](UpdateContext& c) {
            auto field = PanelPlayer::child(c, "field").as<display_object::EditText>();
            html::LibraryLayoutContext layout = display_object::update_layout_context(c);
            field->relayout_from(layout, false, 0);
        });
}
BENCHMARK(BM_text_panel_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_text_panel_anchor)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vindle::debug_ui
