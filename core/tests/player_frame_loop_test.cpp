// The frame clock of the player: the accumulator, frame skipping and its cap, run
// states, the delay until the next tick, rendering marks, collection pacing and
// the work done when the player is dropped.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/common/avm_string/avm_string.hpp"
#include "core/player.hpp"
#include "core/player_builder.hpp"
#include "core/tests/player_test_util.hpp"

namespace vindle {
namespace {

using player_testing::TestPlayer;

// A player at a fixed 25 frames per second (40 ms a frame), running.
SharedPlayerRef make_player(bool frame_skipping = true) {
    return PlayerBuilder().with_frame_rate(25.0).with_autoplay(true).with_frame_skipping(frame_skipping).build();
}

struct TickCase {
    const char* name;
    std::vector<double> ticks;  // elapsed ms of each tick
    bool frame_skipping;
    uint64_t frames;            // frames run in all
    double accumulator;         // left afterwards
};

TEST(PlayerFrameLoopTest, AccumulatorRunsTheDueFrames) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const TickCase cases[] = {
        {"zero", {0.0}, true, 0, 0.0},
        {"a fraction of a frame", {39.0}, true, 0, 39.0},
        {"fractions add up", {20.0, 20.0}, true, 1, 0.0},
        {"exactly one frame", {40.0}, true, 1, 0.0},
        {"two and a half frames behind", {100.0}, true, 2, 20.0},
        {"behind without frame skipping runs one and drops the rest", {100.0}, false, 1, 20.0},
        {"many frames behind", {4000.0}, true, 100, 0.0},
        {"the cap of 1000 frames; the backlog is dropped", {60010.0}, true, 1000, 10.0},
        {"negative time counts as nothing", {-500.0, 30.0}, true, 0, 30.0},
        {"NaN and infinity count as nothing", {nan, inf, 10.0}, true, 0, 10.0},
    };
    for (const TickCase& c : cases) {
        SCOPED_TRACE(c.name);
        SharedPlayerRef player = make_player(c.frame_skipping);
        auto p = player->lock();
        for (double t : c.ticks) p->tick(t);
        EXPECT_EQ(p->frames_run(), c.frames);
        EXPECT_NEAR(p->frame_accumulator(), c.accumulator, 1e-9);
    }
}

TEST(PlayerFrameLoopTest, RunStates) {
    SharedPlayerRef player = make_player();
    auto p = player->lock();
    p->set_run_state(RunState::Suspended);
    p->tick(400.0);
    EXPECT_EQ(p->frames_run(), 0u);
    EXPECT_EQ(p->frame_accumulator(), 0.0);  // time does not pile up while suspended

    p->set_run_state(RunState::StepOnce);
    p->tick(400.0);  // ten frames due, one runs
    EXPECT_EQ(p->frames_run(), 1u);
    EXPECT_EQ(p->run_state(), RunState::Suspended);

    // Built without autoplay, a player starts suspended.
    SharedPlayerRef idle = PlayerBuilder().with_frame_rate(25.0).build();
    EXPECT_EQ(idle->lock()->run_state(), RunState::Suspended);
}

TEST(PlayerFrameLoopTest, NoFramesWithoutAFrameRate) {
    SharedPlayerRef player = PlayerBuilder().with_autoplay(true).build();
    auto p = player->lock();
    p->tick(1000.0);
    EXPECT_EQ(p->frames_run(), 0u);
    EXPECT_EQ(p->next_frame_delay(), 0.0);
}

TEST(PlayerFrameLoopTest, NextFrameDelay) {
    SharedPlayerRef player = make_player();
    auto p = player->lock();
    EXPECT_DOUBLE_EQ(p->next_frame_delay(), 40.0);  // accumulator at 0
    p->tick(15.0);
    EXPECT_DOUBLE_EQ(p->next_frame_delay(), 25.0);
    p->set_run_state(RunState::Suspended);
    p->set_frame_rate(10.0);  // 100 ms a frame, 15 ms in
    EXPECT_DOUBLE_EQ(p->next_frame_delay(), 85.0);
}

TEST(PlayerFrameLoopTest, BehindWhenFramesOutrunTheDisplay) {
    SharedPlayerRef player = make_player();
    auto p = player->lock();
    p->tick(40.0);
    EXPECT_FALSE(p->is_behind());
    p->tick(120.0);  // three frames in one tick
    EXPECT_TRUE(p->is_behind());
    p->tick(40.0);
    EXPECT_FALSE(p->is_behind());
    p->set_display_interval(50.0);  // a 20 Hz display cannot show 25 frames a second
    EXPECT_TRUE(p->is_behind());
    p->set_display_interval(1000.0 / 60.0);
    EXPECT_FALSE(p->is_behind());
}

TEST(PlayerFrameLoopTest, RenderMarks) {
    SharedPlayerRef player = make_player();
    auto p = player->lock();
    EXPECT_TRUE(p->needs_render());
    p->render_at(0.0);
    EXPECT_FALSE(p->needs_render());
    EXPECT_TRUE(p->last_frame_rendered());
    EXPECT_EQ(p->rendered_frames(), 1u);
    p->tick(40.0);
    EXPECT_TRUE(p->needs_render());
    EXPECT_FALSE(p->last_frame_rendered());
    p->render_at(0.0);
    EXPECT_EQ(p->rendered_frames(), 2u);
    // A quality change asks for a new picture.
    p->set_quality(render::StageQuality::Low);
    EXPECT_TRUE(p->needs_render());
    EXPECT_EQ(p->quality(), render::StageQuality::Low);
}

TEST(PlayerFrameLoopTest, ViewportReachesStageAndRenderer) {
    SharedPlayerRef player = make_player();
    auto p = player->lock();
    p->set_viewport_dimensions(800, 600, 2.0);
    EXPECT_EQ(p->renderer().viewport_dimensions(), (render::ViewportDimensions{800, 600, 2.0}));
    p->mutate_with_update_context([](UpdateContext& context) {
        EXPECT_EQ(context.stage->viewport_width(), 800u);
        EXPECT_EQ(context.stage->viewport_height(), 600u);
        EXPECT_EQ(context.stage->viewport_scale_factor(), 2.0);
    });
    p->begin_resize();
    EXPECT_TRUE(p->is_resizing());
    p->render_at(0.0);
    p->end_resize();
    EXPECT_FALSE(p->is_resizing());
    EXPECT_TRUE(p->needs_render());
}

// Each frame drops 64 strings of 1 KiB and keeps one in a small ring of 32.
FrameHooks churning_hooks(std::vector<gc::DynamicRoot<common::AvmStringRepr>>& ring, size_t& next) {
    FrameHooks hooks;
    hooks.run_actions = [&ring, &next](UpdateContext& context) {
        gc::Mutation& mc = context.gc();
        const std::string text(1024, 'x');
        common::AvmString kept;
        for (int i = 0; i < 64; ++i) kept = common::AvmString::new_utf8(mc, text);
        ring[next % ring.size()] = mc.stash(kept.repr());
        ++next;
    };
    return hooks;
}

TEST(PlayerFrameLoopTest, CollectionKeepsTheHeapBoundedOverTenThousandFrames) {
    std::vector<gc::DynamicRoot<common::AvmStringRepr>> ring(32);
    size_t next = 0;
    SharedPlayerRef player =
        PlayerBuilder().with_frame_rate(25.0).with_autoplay(true).with_hooks(churning_hooks(ring, next)).build();
    auto p = player->lock();
    size_t peak_live = 0;
    for (int frame = 0; frame < 10'000; ++frame) {
        p->run_frame();
        peak_live = std::max(peak_live, p->gc_metrics().live_bytes);
    }
    const gc::Metrics m = p->gc_metrics();
    EXPECT_GT(m.total_allocated_bytes, size_t{600} << 20);  // about 640 MiB went through the heap
    EXPECT_GT(m.cycles, 10u);
    // The live set is about 32 KiB plus the player's own objects; with garbage
    // paced out per frame the heap never holds more than a few MiB.
    EXPECT_LT(peak_live, size_t{8} << 20);
    EXPECT_LT(m.heap_bytes, size_t{16} << 20);
    ring.clear();  // the roots go before the arena
}

TEST(PlayerFrameLoopTest, FullCollectionOnRequest) {
    SharedPlayerRef player = make_player();
    auto p = player->lock();
    p->mutate_with_update_context([](UpdateContext& context) {
        for (int i = 0; i < 256; ++i) (void)common::AvmString::new_utf8(context.gc(), std::string(512, 'y'));
    });
    const size_t before = p->gc_metrics().live_bytes;
    p->request_full_collection();
    p->collect_garbage();
    EXPECT_LT(p->gc_metrics().live_bytes + 100 * 512, before);
}

TEST(PlayerFrameLoopTest, DropFlushesSharedObjectsOnce) {
    int flushes = 0;
    {
        FrameHooks hooks;
        hooks.flush_shared_objects = [&flushes](UpdateContext&) { ++flushes; };
        SharedPlayerRef player = PlayerBuilder().with_hooks(std::move(hooks)).build();
        EXPECT_EQ(flushes, 0);
    }
    EXPECT_EQ(flushes, 1);
}

TEST(PlayerFrameLoopTest, TimersRunOnTheTickClock) {
    std::vector<int32_t> fired;
    FrameHooks hooks;
    hooks.fire_timer = [&fired](UpdateContext&, TimerCallback&, int32_t id) {
        fired.push_back(id);
        return false;
    };
    // Suspended at 5 frames per second: timers still run.
    SharedPlayerRef player = PlayerBuilder().with_frame_rate(5.0).with_hooks(std::move(hooks)).build();
    auto p = player->lock();
    const int32_t id = p->mutate_with_update_context(
        [](UpdateContext& context) { return context.timers->add_timer(TimerCallback{}, 100, false); });
    EXPECT_DOUBLE_EQ(p->next_frame_delay(), 100.0);  // the timer is due before the next frame
    p->tick(99.0);
    EXPECT_TRUE(fired.empty());
    p->tick(1.0);
    EXPECT_EQ(fired, std::vector<int32_t>{id});
}

}  // namespace
}  // namespace vindle

namespace vindle {
namespace {

TEST(PlayerFrameLoopTest, UpdateRunsQueuedActionsThenCollects) {
    int action_runs = 0;
    FrameHooks hooks;
    hooks.run_actions = [&action_runs](UpdateContext& context) {
        ++action_runs;
        while (context.action_queue->pop_action()) {
        }
    };
    SharedPlayerRef player = PlayerBuilder().with_hooks(std::move(hooks)).build();
    auto p = player->lock();
    const size_t cycles_before = p->gc_metrics().cycles;
    p->request_full_collection();
    const int answer = p->update([](UpdateContext& context) {
        // Work from outside the frame loop, e.g. a load task's step.
        context.set_needs_render();
        return 42;
    });
    EXPECT_EQ(answer, 42);
    EXPECT_EQ(action_runs, 1);                            // the queued actions ran after the work
    EXPECT_EQ(p->gc_metrics().cycles, cycles_before + 1);  // and the requested full collection
    // mutate_with_update_context alone does neither.
    p->mutate_with_update_context([](UpdateContext&) {});
    EXPECT_EQ(action_runs, 1);
}

}  // namespace
}  // namespace vindle
