// The pointer's update over a large display list: 10,000 overlapping shapes
// placed on the root clip in a row (each 3 twips right of the one below it),
// the pointer moving between two points over the row's left end (argument 0)
// or on the empty stage below it (argument 1). Shapes take no mouse events, so
// the update finds no target either way; the "objects" counter is the root
// clip's number of children as the run saw it.
//
// Ours: `update_mouse_state` for one pointer move (pick, hover, cursor).
// Anchor: one `hit_test_shape` walk of the same root clip at the same point,
// the least any pointer update has to do with this tree.

#include <benchmark/benchmark.h>

#include "core/backend/ui.hpp"
#include "core/bench/timeline_movie.hpp"
#include "core/picking/mouse_state.hpp"

namespace vindle {
namespace {

using display_object::MovieClip;

// The first frame of the timeline movie (10,000 shapes) as the root clip of a
// bare arena, kept for all iterations.
struct Scene {
    gc::Arena<bench::TimelineRoot> arena{[](gc::Mutation& mc) { return mc.alloc<bench::TimelineRoot>(mc); }};
    NullUiBackend ui;
    int32_t counter = 1;
    MouseData mouse;
    CursorState cursor;

    Scene() {
        with_context([&](UpdateContext& context, bench::TimelineRoot& root) {
            gc::Mutation& mc = context.gc();
            root.stage.set(mc, display_object::Stage::create(mc, 550, 400, false, false));
            context.stage = root.stage.get();
            auto data = common::SwfMovieData::from_data(bench::timeline_movie_bytes(), "file:///bench.swf",
                                                        std::nullopt, std::nullopt);
            auto movie = common::SwfMovie::make(mc, std::move(*data));
            auto shared =
                mc.alloc<MovieClipShared>(mc, movie, common::SwfSlice::from_movie(*movie), 0, bench::FRAMES);
            auto clip = MovieClip::new_with_data(mc, shared);
            // Playing for one step, which enters frame 1 and places the shapes.
            clip->set_flag(MovieClipFlags::PLAYING, true);
            replace_at_depth(mc, root.stage.get(), clip, 0);
            auto budget = tag_utils::PreloadBudget::unlimited();
            clip->preload(context, budget);
            clip->run_avm1_frame_step(context);
            clip->set_flag(MovieClipFlags::PLAYING, false);
        });
    }

    template <class F>
    void with_context(F&& f) {
        arena.mutate([&](gc::Mutation& mc, bench::TimelineRoot& root) {
            UpdateContext context(mc, root.interner);
            context.library = &root.library;
            context.instance_counter = &counter;
            context.ui = &ui;
            if (root.stage) context.stage = root.stage.get();
            f(context, root);
        });
    }
};

// Two points over the row's left end (the shapes lie in the top 200 twips of
// frame 1), or, for the empty-stage pair, below it.
render::TwipsPoint point(int64_t i, bool empty) {
    return render::TwipsPoint{swf::Twips(100 + (i & 1) * 20), swf::Twips(empty ? 7000 : 100)};
}

void update_mouse_state_ours(benchmark::State& state) {
    const bool empty = state.range(0) != 0;
    Scene scene;
    int64_t i = 0;
    for (auto _ : state) {
        scene.with_context([&](UpdateContext& context, bench::TimelineRoot&) {
            MouseUpdate in;
            in.position = point(i++, empty);
            in.moved = true;
            bool handled = false;
            benchmark::DoNotOptimize(
                display_object::update_mouse_state(context, scene.mouse, scene.cursor, in, handled));
        });
    }
    scene.with_context([&](UpdateContext& context, bench::TimelineRoot&) {
        state.counters["objects"] =
            static_cast<double>(context.stage->root_clip()->raw_container()->num_children());
    });
}
// Argument 0: over the row; 1: the empty stage.
BENCHMARK(update_mouse_state_ours)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void update_mouse_state_anchor(benchmark::State& state) {
    const bool empty = state.range(0) != 0;
    Scene scene;
    int64_t i = 0;
    for (auto _ : state) {
        scene.with_context([&](UpdateContext& context, bench::TimelineRoot&) {
            DisplayObject root = context.stage->root_clip();
            benchmark::DoNotOptimize(
                root->hit_test_shape(point(i++, empty), ShapeTestFlags{ShapeTestFlags::SKIP_HIDDEN}));
        });
    }
    scene.with_context([&](UpdateContext& context, bench::TimelineRoot&) {
        state.counters["objects"] =
            static_cast<double>(context.stage->root_clip()->raw_container()->num_children());
    });
}
BENCHMARK(update_mouse_state_anchor)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vindle
