// Timeline work alone: preloading a movie and advancing it frame by frame, with
// 10,000 placements on every frame (the first places 10,000 shapes, each later
// frame moves all of them), no renderer. The "fps" counter is the frames of
// timeline work per second.
//
// Anchor: the SWF tag reader decoding every tag of the same movie once, the
// least any player has to do with these bytes.
//
// sprite_fork: a sprite placing itself twice, against the same number of
// sprites placed flat (see below).

#include <benchmark/benchmark.h>

#include <vector>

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

// A looping fork: a two-frame sprite whose first frame places the sprite itself
// at depths 1 and 2, so that every placed copy places two more until the
// per-update placement budget (65,536) or the nesting bound stops it, and
// every loop back to frame 1 meets the placements again.
//
// Anchor: the same number of copies of a two-frame sprite placed flat on the
// root timeline (no forking), advanced the same number of frames.
constexpr int FORK_FRAMES = 10;

Bytes fork_movie() {
    const Bytes sprite = define_sprite(
        1, 2,
        concat({Place2(1).id(1).bytes(), Place2(2).id(1).bytes(), show_frame(), show_frame(), end_tag()}));
    return swf_file_frames(8, 1, concat({sprite, Place2(1).id(1).bytes(), show_frame(), end_tag()}));
}

Bytes flat_movie(uint32_t copies) {
    Bytes tags = define_sprite(1, 2, concat({show_frame(), show_frame(), end_tag()}));
    for (uint32_t d = 1; d <= copies; ++d) {
        const Bytes t = Place2(static_cast<uint16_t>(d)).id(1).bytes();
        tags.insert(tags.end(), t.begin(), t.end());
    }
    return swf_file_frames(8, 1, concat({tags, show_frame(), end_tag()}));
}

void collect(DisplayObject o, std::vector<gc::Gc<display_object::MovieClip>>& out) {
    if (auto c = o.as<display_object::MovieClip>()) out.push_back(c);
    if (const auto* children = o->raw_container())
        for (const auto& child : children->children()) collect(child, out);
}

// Plays `file` for FORK_FRAMES frames, each a fresh update (with its own
// placement budget) stepping every clip present at its start; the clip count.
size_t play_avm1_frames(const Bytes& file) {
    using display_object::MovieClip;
    size_t clips = 0;
    gc::Arena<bench::TimelineRoot> arena([](gc::Mutation& mc) { return mc.alloc<bench::TimelineRoot>(mc); });
    arena.mutate([&](gc::Mutation& mc, bench::TimelineRoot& root) {
        int32_t counter = 1;
        gc::Gc<MovieClip> clip;
        {
            UpdateContext context(mc, root.interner);
            bench::set_up_context(mc, root, context, counter);
            auto data =
                common::SwfMovieData::from_data(file, "file:///bench.swf", std::nullopt, std::nullopt);
            auto movie = common::SwfMovie::make(mc, std::move(*data));
            auto shared = mc.alloc<MovieClipShared>(mc, movie, common::SwfSlice::from_movie(*movie), 0, 1);
            clip = MovieClip::new_with_data(mc, shared);
            clip->set_flag(MovieClipFlags::PLAYING, true);
            replace_at_depth(mc, root.stage.get(), clip, 0);
            auto budget = tag_utils::PreloadBudget::unlimited();
            for (int i = 0; i < 4 && !clip->preload(context, budget); ++i) {
            }
        }
        std::vector<gc::Gc<MovieClip>> list;
        for (int f = 0; f < FORK_FRAMES; ++f) {
            UpdateContext context(mc, root.interner);
            context.library = &root.library;
            context.instance_counter = &counter;
            context.stage = root.stage.get();
            list.clear();
            collect(clip, list);
            for (auto it = list.rbegin(); it != list.rend(); ++it)
                if (*it == clip || (*it)->parent()) (*it)->run_avm1_frame_step(context);
        }
        list.clear();
        collect(clip, list);
        clips = list.size();
    });
    return clips;
}

void sprite_fork_ours(benchmark::State& state) {
    const Bytes file = fork_movie();
    for (auto _ : state) benchmark::DoNotOptimize(play_avm1_frames(file));
}
BENCHMARK(sprite_fork_ours)->Unit(benchmark::kMillisecond);

void sprite_fork_anchor(benchmark::State& state) {
    // As many copies as the fork makes (the budget), less the root's own depth range.
    const Bytes file = flat_movie(65535);
    for (auto _ : state) benchmark::DoNotOptimize(play_avm1_frames(file));
}
BENCHMARK(sprite_fork_anchor)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vindle
