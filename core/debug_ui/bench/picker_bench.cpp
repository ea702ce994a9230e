// The display-object picker over a tree of 10,000 sprites: 100 containers on
// the root clip, each holding 99 children, every one a hollow square (a
// 100-pixel square with an 80-pixel hole, even-odd) over the same spot. At
// the hole's middle (argument 0) every object's bounds hold the pointer, so
// the picker finds and roots all 10,001 (the root clip too) while the pointer
// pick tests every shape and hits none; beside the squares (argument 1)
// neither finds anything. The "found" counter is the picker's result count.
//
// Ours: one search of the picker (`DisplayObjectSearchWindow::search_at`).
// Anchor: one `run_mouse_pick_at` at the same point, the player's own walk of
// the same tree.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include "base/task.hpp"
#include "core/avm1/player_engine.hpp"
#include "core/avm2/player_engine.hpp"
#include "core/backend/navigator.hpp"
#include "core/debug_ui/search/search_window.hpp"
#include "core/display_object/stage.hpp"
#include "core/picking/mouse_state.hpp"
#include "core/player.hpp"
#include "core/player_builder.hpp"

namespace vindle::debug_ui {
namespace {

namespace fs = std::filesystem;

constexpr const char* TREE_HX = R"(import flash.display.Sprite;
class Main {
    static function square(parent:flash.display.DisplayObjectContainer):Sprite {
        var s = new Sprite();
        s.graphics.beginFill(0x3366cc);
        s.graphics.drawRect(0, 0, 100, 100);
        s.graphics.drawRect(10, 10, 80, 80);
        parent.addChild(s);
        return s;
    }
    static function main() {
        for (i in 0...100) {
            var c = square(flash.Lib.current);
            for (j in 0...99) square(c);
        }
    }
}
)";

// The movie, compiled by Haxe into a folder of its own, and a player of it.
struct Scene {
    fs::path dir = fs::temp_directory_path() / ("vindle-picker-bench-" + std::to_string(::getpid()));
    std::shared_ptr<LocalExecutor> executor = std::make_shared<LocalExecutor>();
    SharedPlayerRef player;
    bool ok = false;

    Scene() {
        fs::create_directories(dir);
        std::ofstream(dir / "Main.hx") << TREE_HX;
        const std::string cmd = "cd " + dir.string() +
                                " && haxe -swf movie.swf -swf-version 10 -swf-header 400:300:30:FFFFFF "
                                "-D dontWaitStage -main Main > /dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0 || !fs::exists(dir / "movie.swf")) return;
        FrameHooks hooks = vindle::avm1::frame_hooks_with_avm1();
        vindle::avm2::install(hooks);
        player = PlayerBuilder()
                     .with_navigator(std::make_unique<NullNavigatorBackend>(dir, NullSpawner(executor)))
                     .with_hooks(std::move(hooks))
                     .with_autoplay(true)
                     .build();
        player->lock()->fetch_root_movie((dir / "movie.swf").string(), {}, nullptr);
        executor->run_until_idle();
        for (int i = 0; i < 2; ++i) player->lock()->run_frame();
        ok = true;
    }
    ~Scene() {
        player.reset();
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    static Scene& get() {
        static Scene scene;
        return scene;
    }
};

render::TwipsPoint point_for(int64_t arg) {
    return arg == 0 ? render::TwipsPoint{swf::Twips(50 * 20), swf::Twips(50 * 20)}
                    : render::TwipsPoint{swf::Twips(300 * 20), swf::Twips(200 * 20)};
}

void BM_picker_walk_ours(benchmark::State& state) {
    Scene& scene = Scene::get();
    if (!scene.ok) {
        state.SkipWithError("haxe made no movie");
        return;
    }
    const render::TwipsPoint point = point_for(state.range(0));
    size_t found = 0;
    scene.player->lock()->mutate_with_update_context([&](UpdateContext& context) {
        DisplayObjectSearchWindow picker;
        for (auto _ : state) {
            picker.search_at(context, point);
            found = picker.highlights.size();
            benchmark::DoNotOptimize(picker.results.data());
        }
    });
    state.counters["found"] = static_cast<double>(found);
}

void BM_picker_walk_anchor(benchmark::State& state) {
    Scene& scene = Scene::get();
    if (!scene.ok) {
        state.SkipWithError("haxe made no movie");
        return;
    }
    const render::TwipsPoint point = point_for(state.range(0));
    scene.player->lock()->mutate_with_update_context([&](UpdateContext& context) {
        for (auto _ : state) {
            DisplayObject hit = display_object::run_mouse_pick_at(context, point, false);
            benchmark::DoNotOptimize(hit);
        }
    });
}

BENCHMARK(BM_picker_walk_ours)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_picker_walk_anchor)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vindle::debug_ui
