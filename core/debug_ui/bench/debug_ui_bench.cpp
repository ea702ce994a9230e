// One GUI frame of the debug UI over a running Haxe movie, with an AS3 object
// window on the Properties panel of an object of 1,000 properties and one on
// the Elements panel of a sparse array 4294967295 long, against a frame of
// 1,000 plain ImGui text rows, in the same run:
//
//   DebugUiFrame_ours / DebugUiFrame_anchor   (goal <= 2)
//
// Ours computes the rows, reads every slot and lays out the array's rows in
// view each frame, as the windows do; the anchor draws 1,000 fixed texts.

#include <benchmark/benchmark.h>
#include <imgui/imgui.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/task.hpp"
#include "core/avm1/player_engine.hpp"
#include "core/avm2/avm2.hpp"
#include "core/avm2/object/array_object.hpp"
#include "core/avm2/player_engine.hpp"
#include "core/backend/navigator.hpp"
#include "core/debug_ui/debug_ui.hpp"
#include "core/player.hpp"
#include "core/player_builder.hpp"

namespace vindle::debug_ui {
namespace {

namespace fs = std::filesystem;

// The generated class and the anchor's fixed texts share this count, so the two benchmarks are
// compared over the same number of rows.
constexpr int PROPERTIES = 1000;

// Each property starts at its own index: for i = 7 the line reads "public var p7:Int = 7;". The
// values therefore differ from row to row, as the anchor's texts do.
std::string big_class() {
    std::string s = "class Big {\n";
    for (int i = 0; i < PROPERTIES; ++i)
        s += "    public var p" + std::to_string(i) + ":Int = " + std::to_string(i) + ";\n";
    return s + "    public function new() {}\n}\n";
}

// The statics keep both objects reachable and give `main_static` names to find them by. Index
// 4294967294 is the highest an AS3 array can have, which makes the length 4294967295 with only two
// elements set. `untyped` is there because that index does not fit Haxe's signed 32-bit Int.
constexpr const char* MAIN_HX = R"(class Main {
    static var big:Big;
    static var sparse:Array<Int>;
    static function main() {
        big = new Big();
        sparse = [1];
        untyped sparse[4294967294] = 7;
    }
}
)";

// A GUI context with no platform window and no render backend: the display size and frame time a
// backend would supply are set by hand. Without an ini file, no window layout saved by an earlier
// run can change what is measured.
struct Context {
    ImGuiContext* context;
    Context() {
        context = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1280, 720);
        io.DeltaTime = 1.0f / 60.0f;
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        // Fetching the pixels builds the font atlas, which has to exist before the first NewFrame;
        // the pixels themselves are not used.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    }
    ~Context() { ImGui::DestroyContext(context); }
};

// Reads a static variable of the movie's Main class without running any script: it takes slots
// only, never getters. Gives undefined when the class, its class object or the slot is not found,
// so callers test `is_object()`.
vindle::avm2::Value main_static(UpdateContext& c, std::string_view name) {
    // Depth-first search from the given domain down through its live children. It is a
    // std::function because the lambda has to call itself.
    std::function<gc::Gc<vindle::avm2::ClassData>(gc::Gc<vindle::avm2::DomainData>)> find =
        [&](gc::Gc<vindle::avm2::DomainData> d) -> gc::Gc<vindle::avm2::ClassData> {
        for (const ClassEntry& e : class_entries(d, ""))
            if (e.text == "Main") return e.cls;
        for (auto child : live_child_domains(c.gc(), d))
            if (auto found = find(child)) return found;
        return nullptr;
    };
    auto main = find(c.avm2->playerglobals_domain);
    if (!main || main->class_objects.empty()) return vindle::avm2::Value::undefined();
    const vindle::avm2::Object cls = main->class_objects[0];
    // `name` serves here only as a search filter, which may let other names through, hence the
    // exact comparison on the next line. Passing true lists non-public statics as well.
    for (const PropertyRow& row : property_rows(c.gc(), cls, true, name))
        if (row.name == name && row.kind == PropertyRow::Kind::Slot) return cls.get_slot(row.id);
    return vindle::avm2::Value::undefined();
}

// The Haxe movie running in a headless player, its two windows open.
struct Inspected {
    fs::path dir;
    std::shared_ptr<LocalExecutor> executor = std::make_shared<LocalExecutor>();
    SharedPlayerRef player;
    std::shared_ptr<DebugUi> ui = std::make_shared<DebugUi>();
    bool ready = false;

    // Each early way out leaves `ready` false, and the benchmark then reports an error instead of
    // timing an empty frame.
    Inspected() {
        // mkdtemp overwrites the X's in place, so the pattern has to be a writable string.
        std::string pattern = (fs::temp_directory_path() / "vindle-debug-ui-bench-XXXXXX").string();
        dir = mkdtemp(pattern.data());
        std::ofstream(dir / "Big.hx") << big_class();
        std::ofstream(dir / "Main.hx") << MAIN_HX;
        const std::string cmd =
            "cd " + dir.string() +
            " && haxe -swf movie.swf -swf-version 10 -D dontWaitStage -main Main > haxe.log 2>&1";
        if (std::system(cmd.c_str()) != 0) return;
        FrameHooks hooks = vindle::avm1::frame_hooks_with_avm1();
        vindle::avm2::install(hooks);
        player = PlayerBuilder()
                     .with_navigator(std::make_unique<NullNavigatorBackend>(dir, NullSpawner(executor)))
                     .with_hooks(std::move(hooks))
                     .with_autoplay(true)
                     .build();
        player->lock()->set_debug_ui(ui);
        player->lock()->fetch_root_movie((dir / "movie.swf").string(), {}, nullptr);
        // The fetch runs as tasks on this executor; they have to finish before the movie has
        // frames to run.
        executor->run_until_idle();
        for (int i = 0; i < 2; ++i) player->lock()->run_frame();
        player->lock()->mutate_with_update_context([&](UpdateContext& c) {
            const auto big = main_static(c, "big");
            const auto sparse = main_static(c, "sparse");
            if (!big.is_object() || !sparse.is_object()) return;
            // Handled directly, not queued, so both windows are already in the map when the
            // benchmark chooses their panels.
            ui->handle_message(c, Message::open(AVM2ObjectHandle(c.gc(), big.as_object())));
            ui->handle_message(c, Message::open(AVM2ObjectHandle(c.gc(), sparse.as_object())));
            ready = true;
        });
    }
    ~Inspected() {
        // The player goes first, as its navigator works on the folder removed below. The error
        // code overload keeps a failed removal from throwing out of a destructor.
        player.reset();
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
};

void DebugUiFrame_ours(benchmark::State& state) {
    Inspected inspected;
    if (!inspected.ready) {
        state.SkipWithError("haxe made no movie");
        return;
    }
    // The big object on Properties, the array on Elements.
    inspected.player->lock()->mutate_with_update_context([&](UpdateContext& c) {
        for (auto& [h, w] : inspected.ui->avm2_objects_mut())
            w.open_panel = h.fetch(c.gc()).as<vindle::avm2::ArrayObjectData>() != nullptr
                               ? Avm2ObjectWindow::Panel::Elements
                               : Avm2ObjectWindow::Panel::Properties;
    });
    Context gui;
    size_t rows = 0;
    // The windows live across iterations, so the Properties rows' `row_order` carries over from
    // one frame to the next.
    for (auto _ : state) {
        ImGui::NewFrame();
        inspected.player->lock()->show_debug_ui(gui.context, 0.0);
        ImGui::Render();
        // Sums vertices, not rows; the total only gives the drawing a result that is used.
        rows += static_cast<size_t>(ImGui::GetDrawData()->TotalVtxCount);
    }
    benchmark::DoNotOptimize(rows);
}
BENCHMARK(DebugUiFrame_ours)->Unit(benchmark::kMicrosecond);

void DebugUiFrame_anchor(benchmark::State& state) {
    Context gui;
    std::vector<std::string> texts;
    // Built ahead of the timed loop, so that the anchor measures drawing and no string formatting.
    for (int i = 0; i < PROPERTIES; ++i) texts.push_back("p" + std::to_string(i) + " = " + std::to_string(i));
    size_t rows = 0;
    for (auto _ : state) {
        ImGui::NewFrame();
        ImGui::Begin("rows");
        for (const std::string& t : texts) ImGui::TextUnformatted(t.c_str());
        ImGui::End();
        ImGui::Render();
        rows += static_cast<size_t>(ImGui::GetDrawData()->TotalVtxCount);
    }
    benchmark::DoNotOptimize(rows);
}
BENCHMARK(DebugUiFrame_anchor)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vindle::debug_ui
