// The MovieClip class against its anchors in the same run:
//
// - clips_attach_duplicate_remove: a frame script attaches 5,000 clips of an
//   exported sprite, duplicates each (10,000 clips made) and removes all 10,000,
//   every frame; the anchor is the timeline of a two-frame movie placing the same
//   10,000 clips on one frame and removing them on the next (one iteration: one
//   script frame against one timeline cycle of two frames). Goal: ours / anchor <= 2.0.
// - drawing_10k_segments: a clip's drawing cleared and built from a moveTo and
//   10,000 lineTo calls of the drawing API per iteration; the anchor is cairo
//   building the same path. Goal: ours / anchor <= 1.5.
#include <benchmark/benchmark.h>

#include <cairo.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "base/task.hpp"
#include "core/avm1/activation.hpp"
#include "core/avm1/clip_reference.hpp"
#include "core/avm1/globals/display/movie_clip.hpp"
#include "core/avm1/player_engine.hpp"
#include "core/avm1/runtime.hpp"
#include "core/backend/navigator.hpp"
#include "core/display_object/movie_clip.hpp"
#include "core/display_object/stage.hpp"
#include "core/player.hpp"
#include "core/player_builder.hpp"
#include "tests/tools/swf_builder.hpp"

namespace {

using namespace vindle;
using namespace vindle::tests;

constexpr int CLIPS = 10000;
constexpr int SEGMENTS = 10000;

std::string movie_clip_bench_output_of(const std::string& cmd) {
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

// The action bytes of a JavaScript-subset source (tests/tools/js2avm1 --raw).
Bytes compile_js(const std::string& source) {
    const std::string path = "/tmp/vindle-bench-mc-" + std::to_string(::getpid()) + ".js";
    std::ofstream(path) << source;
    const std::string raw =
        movie_clip_bench_output_of("python3 " + std::string(VINDLE_SOURCE_DIR) + "/tests/tools/js2avm1 " +
                                   path + " --swf 8 --raw -o /dev/stdout");
    std::filesystem::remove(path);
    return Bytes(raw.begin(), raw.end());
}

// A 20x20 red shape (1) inside a one-frame sprite (2).
Bytes library_tags() {
    return concat(
        {define_shape(1, 400, 400), define_sprite(2, 1, concat({place_object1(1, 1, 0, 0), show_frame()}))});
}

Bytes script_movie() {
    const Bytes actions = compile_js(
        "_root.onEnterFrame = function() {\n"
        "    for (var i = 0; i < 5000; i++) _root.attachMovie(\"box\", \"c\", i).duplicateMovieClip(\"d\", i "
        "+ 5000);\n"
        "    for (var j = 0; j < 10000; j++) _root.getInstanceAtDepth(j).removeMovieClip();\n"
        "};\n");
    SwfBuilder exports;
    exports.u16(1).u16(2).str("box");
    return swf_file_frames(8, 1,
                           concat({library_tags(), tag(tag_codes::EXPORT_ASSETS, exports.take()),
                                   tag(tag_codes::DO_ACTION, actions, true), show_frame()}));
}

// Place on odd frames, remove on even ones, for `cycles` cycles (no loop back).
Bytes timeline_movie(int cycles) {
    Bytes place;
    for (int d = 0; d < CLIPS; ++d) {
        // PlaceObject2 of character 2 at depth d + 1.
        const uint16_t depth = static_cast<uint16_t>(d + 1);
        Bytes p = tag(tag_codes::PLACE_OBJECT2,
                      {0x02, static_cast<uint8_t>(depth), static_cast<uint8_t>(depth >> 8), 2, 0});
        place.insert(place.end(), p.begin(), p.end());
    }
    Bytes remove;
    for (int d = 0; d < CLIPS; ++d) {
        Bytes r = remove_object2(static_cast<uint16_t>(d + 1));
        remove.insert(remove.end(), r.begin(), r.end());
    }
    Bytes tags = library_tags();
    for (int c = 0; c < cycles; ++c) tags = concat({tags, place, show_frame(), remove, show_frame()});
    return swf_file_frames(8, static_cast<uint16_t>(2 * cycles), tags);
}

// A player with the AVM1 engine over one movie, the first frame run.
class BenchPlayer {
public:
    explicit BenchPlayer(const Bytes& movie) {
        dir_ = std::filesystem::temp_directory_path() / ("vindle-bench-mc-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        std::ofstream(dir_ / "movie.swf", std::ios::binary)
            .write(reinterpret_cast<const char*>(movie.data()), static_cast<std::streamsize>(movie.size()));
        player_ = PlayerBuilder()
                      .with_navigator(std::make_unique<NullNavigatorBackend>(dir_, NullSpawner(executor_)))
                      .with_hooks(avm1::frame_hooks_with_avm1())
                      .build();
        player_->lock()->fetch_root_movie("movie.swf", {}, nullptr);
        executor_->run_until_idle();
        player_->lock()->run_frame();
    }
    ~BenchPlayer() {
        player_.reset();
        executor_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    void run_frame() { player_->lock()->run_frame(); }
    SharedPlayerRef& player() { return player_; }
    size_t root_children() {
        size_t n = 0;
        player_->lock()->mutate_with_update_context(
            [&](UpdateContext& context) { n = context.stage->root_clip()->raw_container()->num_children(); });
        return n;
    }

private:
    std::filesystem::path dir_;
    std::shared_ptr<LocalExecutor> executor_ = std::make_shared<LocalExecutor>();
    SharedPlayerRef player_;
};

// Both sides run a fixed number of iterations: the timeline movie holds that
// many place/remove cycles (its first placement is made before the timing).
constexpr int CLIP_ITERATIONS = 8;

void clips_attach_duplicate_remove_ours(benchmark::State& state) {
    BenchPlayer p(script_movie());
    for (auto _ : state) p.run_frame();
    if (p.root_children() != 0) state.SkipWithError("the script left clips behind");
}
BENCHMARK(clips_attach_duplicate_remove_ours)->Unit(benchmark::kMillisecond)->Iterations(CLIP_ITERATIONS);

void clips_attach_duplicate_remove_anchor(benchmark::State& state) {
    BenchPlayer p(timeline_movie(CLIP_ITERATIONS + 1));
    if (p.root_children() != static_cast<size_t>(CLIPS)) state.SkipWithError("the timeline placed no clips");
    for (auto _ : state) {
        p.run_frame();  // removes
        p.run_frame();  // places
    }
    if (p.root_children() != static_cast<size_t>(CLIPS))
        state.SkipWithError("the timeline did not place again");
}
BENCHMARK(clips_attach_duplicate_remove_anchor)->Unit(benchmark::kMillisecond)->Iterations(CLIP_ITERATIONS);

void drawing_10k_segments_ours(benchmark::State& state) {
    BenchPlayer p(swf_file_frames(8, 1, show_frame()));
    p.player()->lock()->mutate_with_update_context([&](UpdateContext& context) {
        using namespace vindle::avm1;
        Avm1* avm1 = context.avm1;
        DisplayObject root = context.stage->root_clip();
        Object self = script_object_of(root);
        if (avm1 == nullptr || !self) {
            state.SkipWithError("the root clip has no script object");
            return;
        }
        ActivationId id;
        id.name = "[Bench]";
        Activation a(context, std::move(id), 8, avm1->global_env(8).scope.get(), avm1->constant_pool.get(),
                     root, Value(self));
        Value args[2];
        for (auto _ : state) {
            (void)drawing_api::clear(a, self, {});
            args[0] = Value(0.0);
            args[1] = Value(0.0);
            (void)drawing_api::move_to(a, self, args);
            for (int i = 0; i < SEGMENTS; ++i) {
                args[0] = Value(static_cast<double>(i % 500));
                args[1] = Value(static_cast<double>((i * 7) % 400));
                (void)drawing_api::line_to(a, self, args);
            }
            benchmark::DoNotOptimize(root->drawing());
        }
    });
}
BENCHMARK(drawing_10k_segments_ours)->Unit(benchmark::kMicrosecond);

void drawing_10k_segments_anchor(benchmark::State& state) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 550, 400);
    cairo_t* cr = cairo_create(surface);
    for (auto _ : state) {
        cairo_new_path(cr);
        cairo_move_to(cr, 0.0, 0.0);
        for (int i = 0; i < SEGMENTS; ++i)
            cairo_line_to(cr, static_cast<double>(i % 500), static_cast<double>((i * 7) % 400));
        benchmark::DoNotOptimize(cr);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}
BENCHMARK(drawing_10k_segments_anchor)->Unit(benchmark::kMicrosecond);

}  // namespace
