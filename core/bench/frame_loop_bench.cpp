// A timeline-heavy movie through the whole frame loop: 10 frames of 10,000
// placements each (the first places 10,000 shapes, each later frame moves all of
// them), played by a Player with the null renderer: each frame is one tick (the
// frame accumulator, the preload step, the AVM1 clip phase, the queued actions,
// the collection step) and one render of the stage. The "fps" counter is frames
// per second.
//
// Anchor: the same movie's timeline work alone, in a bare arena (preloading and
// advancing the root clip, as the timeline benchmark does). ours / anchor is the
// cost of the frame loop and the render around the timeline's work.

#include <benchmark/benchmark.h>

#include <memory>

#include "core/common/avm_string/interner.hpp"
#include "core/common/tag_utils.hpp"
#include "core/context.hpp"
#include "core/display_object/movie_clip.hpp"
#include "core/display_object/stage.hpp"
#include "core/library.hpp"
#include "core/player.hpp"
#include "core/player_builder.hpp"
#include "core/timeline/tag_utils.hpp"
#include "gc/gc.hpp"
#include "render/backend/null.hpp"
#include "tests/tools/swf_builder.hpp"

namespace vindle {
namespace {

using namespace tests;
using display_object::MovieClip;

constexpr uint16_t PLACEMENTS = 10000;
constexpr uint16_t FRAMES = 10;

const Bytes& movie_bytes() {
    static const Bytes file = [] {
        Bytes tags = define_shape(1, 200, 200);
        for (uint16_t f = 0; f < FRAMES; ++f) {
            for (uint16_t d = 1; d <= PLACEMENTS; ++d) {
                Place2 p(d);
                p.translate(d * 3 + f * 20, f * 40);
                if (f == 0) {
                    p.id(1);
                } else {
                    p.move();
                }
                Bytes t = p.bytes();
                tags.insert(tags.end(), t.begin(), t.end());
            }
            Bytes s = show_frame();
            tags.insert(tags.end(), s.begin(), s.end());
        }
        Bytes e = end_tag();
        tags.insert(tags.end(), e.begin(), e.end());
        return swf_file_frames(8, FRAMES, tags);
    }();
    return file;
}

void frame_loop_ours(benchmark::State& state) {
    const Bytes& file = movie_bytes();
    int64_t frames = 0;
    for (auto _ : state) {
        // Blocking loads preload without a budget, as the anchor does.
        SharedPlayerRef player =
            PlayerBuilder()
                .with_renderer(std::make_unique<render::NullRenderer>(render::ViewportDimensions{550, 400, 1.0}))
                .with_load_behavior(LoadBehavior::Blocking)
                .with_autoplay(true)
                .build();
        auto p = player->lock();
        p->mutate_with_update_context([&](UpdateContext& context) {
            auto data = common::SwfMovieData::from_data(file, "file:///bench.swf", std::nullopt, std::nullopt);
            context.set_root_movie(common::SwfMovie::make(context.gc(), std::move(*data)));
        });
        const double frame_time = 1000.0 / p->frame_rate();
        for (uint16_t f = 0; f < FRAMES; ++f) {
            p->tick(frame_time);
            p->render_at(0.0);
        }
        benchmark::DoNotOptimize(p->frames_run());
        frames += FRAMES;
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(frame_loop_ours)->Unit(benchmark::kMillisecond);

struct Root final : gc::Object {
    explicit Root(gc::Mutation& mc) : interner(mc), library(mc) {}
    void trace(gc::Tracer& t) const override {
        interner.trace(t);
        library.trace(t);
        t.visit(stage);
    }
    common::AvmStringInterner interner;
    Library library;
    gc::Member<display_object::Stage> stage;
};

void frame_loop_anchor(benchmark::State& state) {
    const Bytes& file = movie_bytes();
    int64_t frames = 0;
    for (auto _ : state) {
        gc::Arena<Root> arena([](gc::Mutation& mc) { return mc.alloc<Root>(mc); });
        arena.mutate([&](gc::Mutation& mc, Root& root) {
            UpdateContext context(mc, root.interner);
            int32_t counter = 1;
            context.library = &root.library;
            context.instance_counter = &counter;
            root.stage.set(mc, display_object::Stage::create(mc, 550, 400, false, false));
            context.stage = root.stage.get();
            auto data = common::SwfMovieData::from_data(file, "file:///bench.swf", std::nullopt, std::nullopt);
            auto movie = common::SwfMovie::make(mc, std::move(*data));
            auto shared = mc.alloc<MovieClipShared>(mc, movie, common::SwfSlice::from_movie(*movie), 0, FRAMES);
            auto clip = MovieClip::new_with_data(mc, shared);
            clip->set_flag(MovieClipFlags::PLAYING, true);
            replace_at_depth(mc, root.stage.get(), clip, 0);
            auto budget = tag_utils::PreloadBudget::unlimited();
            clip->preload(context, budget);
            for (uint16_t f = 0; f < FRAMES; ++f) clip->run_avm1_frame_step(context);
            benchmark::DoNotOptimize(clip->raw_container()->num_children());
        });
        frames += FRAMES;
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(frame_loop_anchor)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vindle
