// The frame loop's own cost. A stage of one root clip with 1,000 child clips; each
// frame every clip gets its frame step (here: moved by one twip, the kind of
// change a timeline makes), through the whole player loop: tick with the frame
// accumulator, the frame's phases, the queued actions, the collection step and a
// render into the null renderer. The "fps" counter is frames per second.
//
// Anchor: the same frame steps over the same tree in a bare arena, with one
// collection step per frame and nothing else. ours / anchor is the overhead of
// the frame loop around the timeline's work.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "core/common/avm_string/interner.hpp"
#include "core/common/tag_utils.hpp"
#include "core/context.hpp"
#include "core/display_object/movie_clip.hpp"
#include "core/display_object/stage.hpp"
#include "core/player.hpp"
#include "core/player_builder.hpp"
#include "gc/gc.hpp"
#include "render/backend/null.hpp"

namespace vindle {
namespace {

using display_object::MovieClip;

constexpr int CLIPS = 1000;
constexpr int FRAMES = 100;

void frame_step(MovieClip& clip, gc::Mutation& mc) {
    clip.set_x(mc, clip.x() + swf::Twips(1));
}

// Builds the root clip and its children on `stage`.
void build_tree(gc::Mutation& mc, gc::Gc<display_object::Stage> stage) {
    common::SwfMovie movie = common::SwfMovie::make(mc, common::SwfMovieData::error_movie("file:///bench.swf"));
    auto root = MovieClip::create(mc, movie);
    replace_at_depth(mc, DisplayObject(stage), DisplayObject(root), 0);
    for (int i = 1; i <= CLIPS; ++i) replace_at_depth(mc, DisplayObject(root), DisplayObject(MovieClip::create(mc, movie)), i);
}

void frame_loop_ours(benchmark::State& state) {
    FrameHooks hooks;
    hooks.run_frame_avm1 = [](UpdateContext& context, MovieClip& clip) { frame_step(clip, context.gc()); };
    SharedPlayerRef player =
        PlayerBuilder()
            .with_renderer(std::make_unique<render::NullRenderer>(render::ViewportDimensions{550, 400, 1.0}))
            .with_frame_rate(60.0)
            .with_autoplay(true)
            .with_hooks(std::move(hooks))
            .build();
    auto p = player->lock();
    p->mutate_with_update_context([](UpdateContext& context) { build_tree(context.gc(), context.stage); });
    int64_t frames = 0;
    for (auto _ : state) {
        for (int f = 0; f < FRAMES; ++f) {
            p->tick(1000.0 / 60.0 + 1e-9);
            p->render_at(0.0);
        }
        frames += FRAMES;
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(frame_loop_ours)->Unit(benchmark::kMillisecond);

struct Root final : gc::Object {
    void trace(gc::Tracer& t) const override { t.visit(stage); }
    gc::Member<display_object::Stage> stage;
};

void frame_loop_anchor(benchmark::State& state) {
    gc::Arena<Root> arena([](gc::Mutation& mc) {
        auto root = mc.alloc<Root>();
        root->stage.set(mc, display_object::Stage::create(mc, 550, 400, false, false));
        build_tree(mc, root->stage.get());
        return root;
    });
    int64_t frames = 0;
    for (auto _ : state) {
        for (int f = 0; f < FRAMES; ++f) {
            arena.mutate([](gc::Mutation& mc, Root& root) {
                auto top = root.stage->root_clip().as<MovieClip>();
                frame_step(*top, mc);
                for (const DisplayObject& child : top->raw_container()->children())
                    frame_step(*child.as<MovieClip>(), mc);
            });
            arena.collect_debt();
        }
        frames += FRAMES;
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(frame_loop_anchor)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vindle
