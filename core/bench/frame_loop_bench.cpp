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

#include "core/bench/timeline_movie.hpp"
#include "core/player.hpp"
#include "core/player_builder.hpp"
#include "render/backend/null.hpp"

namespace vindle {
namespace {

using namespace tests;
using bench::FRAMES;

void frame_loop_ours(benchmark::State& state) {
    const Bytes& file = bench::timeline_movie_bytes();
    int64_t frames = 0;
    for (auto _ : state) {
        // Blocking loads preload without a budget, as the anchor does.
        SharedPlayerRef player = PlayerBuilder()
                                     .with_renderer(std::make_unique<render::NullRenderer>(
                                         render::ViewportDimensions{550, 400, 1.0}))
                                     .with_load_behavior(LoadBehavior::Blocking)
                                     .with_autoplay(true)
                                     .build();
        auto p = player->lock();
        p->mutate_with_update_context([&](UpdateContext& context) {
            auto data =
                common::SwfMovieData::from_data(file, "file:///bench.swf", std::nullopt, std::nullopt);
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

void frame_loop_anchor(benchmark::State& state) {
    const Bytes& file = bench::timeline_movie_bytes();
    int64_t frames = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(bench::play_timeline_alone(file));
        frames += FRAMES;
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(frame_loop_anchor)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vindle
