// The frame clock of the player: the accumulator, frame skipping and its cap, run
// states, the delay until the next tick, rendering marks and which frames need a
// render, collection pacing and the work done when the player is dropped.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "core/display_object/edit_text.hpp"
#include "core/display_object/movie_clip.hpp"
#include "core/focus_tracker.hpp"
#include "core/html/layout.hpp"
#include "core/player.hpp"
#include "core/player_builder.hpp"
#include "core/strings/avm_string/avm_string.hpp"
#include "core/tests/player/test_util.hpp"
#include "tests/tools/swf_builder.hpp"

namespace vindle {
namespace {

using player_testing::TestPlayer;

// A player at a fixed 25 frames per second (40 ms a frame), running.
SharedPlayerRef make_player(bool frame_skipping = true) {
    return PlayerBuilder()
        .with_frame_rate(25.0)
        .with_autoplay(true)
        .with_frame_skipping(frame_skipping)
        .build();
}

struct TickCase {
    const char* name;
    std::vector<double> ticks;  // elapsed ms of each tick
    bool frame_skipping;
    uint64_t frames;     // frames run in all
    double accumulator;  // left afterwards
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
    // A frame of an empty stage changes nothing: the picture stands, and the
    // frame counts as shown.
    p->tick(40.0);
    EXPECT_EQ(p->frames_run(), 1u);
    EXPECT_FALSE(p->needs_render());
    EXPECT_TRUE(p->last_frame_rendered());
    // One that changes the stage asks for a picture.
    p->set_frame_rate(25.0);
    p->mutate_with_update_context([](UpdateContext& context) {
        context.stage->set_background_color(swf::Color{1, 2, 3, 255});
    });
    EXPECT_TRUE(p->needs_render());
    p->render_at(0.0);
    EXPECT_EQ(p->rendered_frames(), 2u);
    EXPECT_FALSE(p->needs_render());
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
    hooks.run_avm1_phase = [&ring, &next](UpdateContext& context) {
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
    SharedPlayerRef player = PlayerBuilder()
                                 .with_frame_rate(25.0)
                                 .with_autoplay(true)
                                 .with_hooks(churning_hooks(ring, next))
                                 .build();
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

// Counts the queued method calls an engine would run.
class CountingDispatch final : public PlayerActionDispatch {
public:
    int methods = 0;
    void run_initialize(UpdateContext&, DisplayObject, Types::Initialize&, bool) override {}
    void run_construct(UpdateContext&, DisplayObject, Types::Construct&, bool) override {}
    void run_normal(UpdateContext&, DisplayObject, Types::Normal&, bool) override {}
    void run_method(UpdateContext&, DisplayObject, Types::Method&) override { ++methods; }
    void run_notify_listeners(UpdateContext&, DisplayObject, Types::NotifyListeners&) override {}
};

// A method call on no object, as a load would queue one.
void queue_call(UpdateContext& context) {
    context.action_queue->queue_action(context.gc(), DisplayObject(),
                                       ActionTypes<PlayerActionTypes>::Method{
                                           nullptr, common::AvmString::new_utf8(context.gc(), "onData"), {}},
                                       false);
}

TEST(PlayerFrameLoopTest, UpdateRunsQueuedActionsThenCollects) {
    CountingDispatch dispatch;
    FrameHooks hooks;
    hooks.attach_engines = [&dispatch](UpdateContext& context, PlayerGcRoot&) {
        context.action_dispatch = &dispatch;
    };
    SharedPlayerRef player = PlayerBuilder().with_hooks(std::move(hooks)).build();
    auto p = player->lock();
    const size_t cycles_before = p->gc_metrics().cycles;
    p->request_full_collection();
    const int answer = p->update([&](UpdateContext& context) {
        // Work from outside the frame loop, e.g. a load task's step.
        context.set_needs_render();
        queue_call(context);
        EXPECT_EQ(dispatch.methods, 0);
        return 42;
    });
    EXPECT_EQ(answer, 42);
    EXPECT_EQ(dispatch.methods, 1);                        // the queued actions ran after the work
    EXPECT_EQ(p->gc_metrics().cycles, cycles_before + 1);  // and the requested full collection
    // mutate_with_update_context alone does neither.
    p->mutate_with_update_context([](UpdateContext& context) { queue_call(context); });
    EXPECT_EQ(dispatch.methods, 1);
    EXPECT_EQ(p->gc_metrics().cycles, cycles_before + 1);
}

}  // namespace
}  // namespace vindle

namespace vindle {
namespace {

using namespace tests;

// A movie file in a folder of its own, removed afterwards.
struct MovieFile {
    std::filesystem::path dir;
    explicit MovieFile(const Bytes& file) {
        dir = std::filesystem::temp_directory_path() /
              ("vindle-render-need-" + std::to_string(reinterpret_cast<uintptr_t>(this)));
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "movie.swf", std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    }
    ~MovieFile() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::string url() const { return "file://" + (dir / "movie.swf").string(); }
};

// Five frames over a red square at depth 1: placed at (0, 0); nothing; moved to
// (10, 0) pixels; moved to where it is; a new background colour. Then it loops.
Bytes five_frame_movie() {
    return swf_file_frames(
        8, 5,
        concat({define_shape(1, 400, 400), Place2(1).id(1).translate(0, 0).bytes(), show_frame(),
                show_frame(), Place2(1).move().translate(200, 0).bytes(), show_frame(),
                Place2(1).move().translate(200, 0).bytes(), show_frame(),
                tag(tag_codes::SET_BACKGROUND_COLOR, {10, 20, 30}), show_frame(), end_tag()}));
}

TEST(PlayerRenderNeedTest, OnlyFramesThatChangeWhatIsDrawnAskForARender) {
    MovieFile file(five_frame_movie());
    player_testing::TestPlayer t{PlayerBuilder().with_autoplay(true)};
    ASSERT_TRUE(t.load(file.url()).has_value());
    auto p = t.player->lock();
    EXPECT_TRUE(p->needs_render());  // the movie's first picture
    p->render_at(0.0);
    struct Step {
        const char* name;
        bool needs;
    };
    const Step steps[] = {
        {"frame 1 places the square", true},
        {"frame 2 changes nothing", false},
        {"frame 3 moves the square", true},
        {"frame 4 places it where it is", false},
        {"frame 5 sets a new background colour", true},
        {"looping back to frame 1 moves it back", true},
        {"frame 2 again", false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        p->run_frame();
        EXPECT_EQ(p->needs_render(), s.needs);
        EXPECT_EQ(p->last_frame_rendered(), !s.needs);
        if (s.needs) p->render_at(0.0);
        EXPECT_FALSE(p->needs_render());
        EXPECT_TRUE(p->last_frame_rendered());
    }
}

// Changes from outside the frame loop and of the stage's view: only those that
// change something.
TEST(PlayerRenderNeedTest, ChangesOutsideTheFramesAndOfTheView) {
    MovieFile file(five_frame_movie());
    player_testing::TestPlayer t{PlayerBuilder().with_autoplay(true)};
    ASSERT_TRUE(t.load(file.url()).has_value());
    auto p = t.player->lock();
    p->run_frame();
    p->set_viewport_dimensions(1100, 400, 1.0);  // wider than the movie: the alignment moves it
    p->render_at(0.0);
    auto square = [](UpdateContext& context) {
        return context.stage->root_clip()->raw_container()->child_by_depth(1);
    };
    struct Case {
        const char* name;
        std::function<void(UpdateContext&)> change;
        bool needs;
    };
    const Case cases[] = {
        {"a script moves the square", [&](UpdateContext& c) { square(c)->set_x(c.gc(), swf::Twips(100)); },
         true},
        {"to where it is", [&](UpdateContext& c) { square(c)->set_x(c.gc(), swf::Twips(100)); }, false},
        {"hides it", [&](UpdateContext& c) { square(c)->set_visible(c.gc(), false); }, true},
        {"a hidden object moves", [&](UpdateContext& c) { square(c)->set_x(c.gc(), swf::Twips(300)); }, true},
        {"the stage's alignment", [](UpdateContext& c) { c.stage->set_align(StageAlign{StageAlign::LEFT}); },
         true},
        {"the same alignment", [](UpdateContext& c) { c.stage->set_align(StageAlign{StageAlign::LEFT}); },
         false},
        {"the same background colour",
         [](UpdateContext& c) { c.stage->set_background_color(c.stage->background_color()); }, false},
        {"nothing", [](UpdateContext&) {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        p->update(c.change);
        EXPECT_EQ(p->needs_render(), c.needs);
        p->render_at(0.0);
    }
    // The letterbox that follows full screen follows the display state.
    p->set_letterbox(Letterbox::Fullscreen);
    p->render_at(0.0);
    p->update([](UpdateContext& c) { c.stage->set_display_state(StageDisplayState::FullScreen); });
    EXPECT_TRUE(p->needs_render());
    p->mutate_with_update_context([](UpdateContext& c) { EXPECT_TRUE(c.stage->is_letterboxed()); });
}

// The focused field's caret blinks by the clock: a render is asked for when it
// turns on or off, with no change to the display tree.
TEST(PlayerRenderNeedTest, TheFocusedFieldsCaretBlinks) {
    MovieFile file(five_frame_movie());
    player_testing::TestPlayer t{PlayerBuilder().with_autoplay(true)};
    ASSERT_TRUE(t.load(file.url()).has_value());
    auto p = t.player->lock();
    p->run_frame();
    auto field_of = [](UpdateContext& context) {
        return context.stage->root_clip()->raw_container()->child_by_depth(2).as<display_object::EditText>();
    };
    // A caret `ms` into its blinking (shown in the first half of each second).
    auto caret_at = [&](int ms) {
        p->update([&](UpdateContext& context) {
            field_of(context)->set_selection(
                TextSelection{0, 0, std::chrono::system_clock::now() - std::chrono::milliseconds(ms)});
        });
    };
    p->update([&](UpdateContext& context) {
        html::LibraryLayoutContext layout(context.gc(), *context.library, *context.ui);
        auto field = display_object::EditText::make(context, layout, context.root_movie(), 10, 10, 100, 20);
        field->set_flag(EditTextFlag::READ_ONLY, false);
        replace_at_depth(context.gc(), context.stage->root_clip(), DisplayObject(field), 2,
                         context.display_object_hooks());
        context.focus_tracker->set_internal(context, DisplayObject(field), false);
    });
    caret_at(100);
    EXPECT_TRUE(p->needs_render());
    p->render_at(0.0);
    EXPECT_FALSE(p->needs_render());
    caret_at(200);  // still shown: nothing to draw
    EXPECT_FALSE(p->needs_render());
    caret_at(700);  // hidden
    EXPECT_TRUE(p->needs_render());
    p->render_at(0.0);
    caret_at(800);
    EXPECT_FALSE(p->needs_render());
    caret_at(1100);  // shown again
    EXPECT_TRUE(p->needs_render());
    p->render_at(0.0);
    // Without focus the caret is not drawn: losing it is a change, the clock no more.
    p->update(
        [](UpdateContext& context) { context.focus_tracker->set_internal(context, DisplayObject(), false); });
    EXPECT_TRUE(p->needs_render());
    p->render_at(0.0);
    caret_at(700);  // the AVM1 field forgot its selection with its focus: a new one is a change
    p->render_at(0.0);
    caret_at(100);
    EXPECT_FALSE(p->needs_render());
}

}  // namespace
}  // namespace vindle
