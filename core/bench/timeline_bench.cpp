// Timeline work alone: preloading a movie and advancing it frame by frame, with
// 10,000 placements on every frame (the first places 10,000 shapes, each later
// frame moves all of them), no renderer. The "fps" counter is the frames of
// timeline work per second.
//
// Anchor: the SWF tag reader decoding every tag of the same movie once, the
// least any player has to do with these bytes.

#include <benchmark/benchmark.h>

#include "core/bench/timeline_movie.hpp"
#include "swf/tag.hpp"

namespace vindle {
namespace {

using namespace tests;
using bench::FRAMES;

void timeline_ours(benchmark::State& state) {
    const Bytes& file = bench::timeline_movie_bytes();
    int64_t frames = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(bench::play_timeline_alone(file));
        frames += FRAMES;
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(timeline_ours)->Unit(benchmark::kMillisecond);

void timeline_anchor(benchmark::State& state) {
    const Bytes& file = bench::timeline_movie_bytes();
    auto data = common::SwfMovieData::from_data(file, "file:///bench.swf", std::nullopt, std::nullopt);
    int64_t frames = 0;
    for (auto _ : state) {
        swf::Reader r(data->data(), data->version());
        size_t tags = 0;
        while (!r.empty()) {
            auto t = swf::read_tag(r);
            if (!t) break;
            ++tags;
        }
        benchmark::DoNotOptimize(tags);
        frames += FRAMES;
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(timeline_anchor)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vindle
