// Timeline work alone: preloading a movie and advancing it frame by frame, with
// 10,000 placements on every frame (the first places 10,000 shapes, each later
// frame moves all of them), no renderer. The "fps" counter is the frames of
// timeline work per second.
//
// Anchor: the SWF tag reader decoding every tag of the same movie once, the
// least any player has to do with these bytes.

#include <benchmark/benchmark.h>

#include "core/common/avm_string/interner.hpp"
#include "core/common/tag_utils.hpp"
#include "core/context.hpp"
#include "core/display_object/movie_clip.hpp"
#include "core/display_object/stage.hpp"
#include "core/library.hpp"
#include "gc/gc.hpp"
#include "swf/tag.hpp"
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

void timeline_ours(benchmark::State& state) {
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
BENCHMARK(timeline_ours)->Unit(benchmark::kMillisecond);

void timeline_anchor(benchmark::State& state) {
    const Bytes& file = movie_bytes();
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
