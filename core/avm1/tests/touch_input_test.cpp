// Touches on an AVM1 movie: the synthetic mouse of the primary finger (taps,
// taps moved onto a target beside them, long presses, cancelled touches,
// multi-taps), vertical drags turned into wheel lines and the fling after them,
// and the routines of the touch module on their own.
#include <chrono>
#include <memory>

#include "core/avm1/tests/input_player_util.hpp"
#include "core/touch.hpp"
#include "tests/tools/swf_builder.hpp"

namespace vindle::avm1::testing {
namespace {

using std::chrono::milliseconds;
using P = TouchPhase;

// Clip "a": a button-mode square from 10 to 30 pixels, tracing its events.
std::vector<uint8_t> touch_movie(const std::string& extra) {
    using namespace vindle::tests;
    const std::string js = R"(
a.onRollOver = function() { trace("a rollOver"); };
a.onRollOut = function() { trace("a rollOut"); };
a.onPress = function() { trace("a press"); };
a.onRelease = function() { trace("a release"); };
a.onReleaseOutside = function() { trace("a releaseOutside"); };
a.onDragOut = function() { trace("a dragOut"); };
a.onDragOver = function() { trace("a dragOver"); };
)" + extra;
    Bytes actions = run_source_tool("js2avm1", js, " --raw --swf 8");
    if (actions.empty() || actions.back() != 0) actions.push_back(0);
    return swf_file(
        8, concat({define_shape(1, 400, 400),
                   define_sprite(2, 1, concat({Place2(1).id(1).bytes(), show_frame(), end_tag()})),
                   Place2(1).id(2).name("a").translate(200, 200).bytes(), tag(tag_codes::DO_ACTION, actions),
                   show_frame(), end_tag()}));
}

const char* const WHEEL_LISTENER = R"(
var m = {};
m.onMouseWheel = function(d) { trace("wheel " + d); };
m.onMouseDown = function() { trace("mouse down"); };
m.onMouseUp = function() { trace("mouse up"); };
Mouse.addListener(m);
)";

class TouchPlayer : public MoviePlayer {
public:
    explicit TouchPlayer(const std::string& extra = "") : MoviePlayer(touch_movie(extra)) {
        take();
        player()->lock()->touch().clock = [this] { return now; };
    }
    std::string touch(int32_t id, TouchPhase phase, double x, double y) {
        return send(PlayerEvent::touch(id, phase, x, y));
    }
    void wait(milliseconds d) { now += d; }
    std::chrono::steady_clock::time_point now{std::chrono::seconds(1000)};
};

struct TouchStep {
    const char* name;
    int32_t id;
    TouchPhase phase;
    double x, y;
    int wait_ms;  // before the event
    const char* traces;
};

void run_touch_steps(TouchPlayer& p, std::span<const TouchStep> steps) {
    for (const TouchStep& s : steps) {
        SCOPED_TRACE(s.name);
        p.wait(milliseconds(s.wait_ms));
        EXPECT_EQ(p.touch(s.id, s.phase, s.x, s.y), s.traces);
    }
}

TEST(TouchInput, TapsPressAndReleaseLikeTheMouse) {
    TouchPlayer p;
    const TouchStep steps[] = {
        {"finger down on a", 1, P::Started, 20, 20, 0, "a rollOver|a press"},
        {"lifted", 1, P::Ended, 20, 20, 100, "a release"},
        {"finger down on the stage", 1, P::Started, 200, 200, 1000, "a rollOut"},
        {"lifted", 1, P::Ended, 200, 200, 100, ""},
        {"a second finger does not move the mouse", 1, P::Started, 20, 20, 1000, "a rollOver|a press"},
        {"second down", 2, P::Started, 200, 200, 10, ""},
        {"second moves", 2, P::Moved, 210, 210, 10, ""},
        {"first lifted", 1, P::Ended, 20, 20, 10, "a release"},
        {"the second does not become primary", 2, P::Moved, 220, 220, 10, ""},
        {"second lifted", 2, P::Ended, 220, 220, 10, ""},
        {"an unknown touch moving is ignored", 7, P::Moved, 20, 20, 10, ""},
    };
    run_touch_steps(p, steps);
}

TEST(TouchInput, ATapBesideAButtonIsMovedOntoIt) {
    TouchPlayer p;
    // One pixel right of a's edge: the first probe inside is a third of the
    // 7.2-pixel radius (a tenth of an inch at 72 dpi) away.
    EXPECT_EQ(p.touch(1, P::Started, 31, 20), "a rollOver|a press");
    // Within the slop the mouse stays on the target.
    EXPECT_EQ(p.touch(1, P::Moved, 32, 21), "");
    EXPECT_EQ(p.touch(1, P::Ended, 32, 21), "a release");
    // Beyond the radius nothing is found.
    p.wait(milliseconds(1000));
    EXPECT_EQ(p.touch(1, P::Started, 40, 20), "a rollOut");
    EXPECT_EQ(p.touch(1, P::Ended, 40, 20), "");
}

TEST(TouchInput, LongPressesAndCancelledTouchesDoNotClick) {
    TouchPlayer p;
    const TouchStep steps[] = {
        {"down on a", 1, P::Started, 20, 20, 0, "a rollOver|a press"},
        {"held 0.6 s: rolled out and over again", 1, P::Ended, 20, 20, 600, "a rollOut|a rollOver"},
        {"down again", 1, P::Started, 20, 20, 1000, "a press"},
        {"held 0.3 s: a click", 1, P::Ended, 20, 20, 300, "a release"},
        {"down again", 1, P::Started, 20, 20, 1000, "a press"},
        {"cancelled: let go without a click", 1, P::Cancelled, 20, 20, 50, "a releaseOutside|a rollOver"},
    };
    run_touch_steps(p, steps);
}

TEST(TouchInput, QuickTapsCountAsMultiClicks) {
    TouchPlayer p;
    auto tap = [&](double x, int wait_before) {
        p.wait(milliseconds(wait_before));
        p.touch(1, P::Started, x, 20);
        const uint32_t index = p.player()->lock()->input().last_click_index();
        p.wait(milliseconds(50));
        p.touch(1, P::Ended, x, 20);
        return index;
    };
    EXPECT_EQ(tap(20, 0), 0u);
    EXPECT_EQ(tap(22, 100), 1u);  // within 500 ms and 0.4 inch
    EXPECT_EQ(tap(22, 100), 2u);
    EXPECT_EQ(tap(22, 600), 0u);  // too late
    EXPECT_EQ(tap(20, 100), 1u);
    EXPECT_EQ(tap(60, 100), 0u);  // too far (28.8 px at 72 dpi)
}

TEST(TouchInput, AVerticalDragScrollsByWheelLinesAndFlings) {
    TouchPlayer p(WHEEL_LISTENER);
    const TouchStep steps[] = {
        {"down on the stage", 1, P::Started, 100, 100, 0, "mouse down"},
        {"within the slop", 1, P::Moved, 100, 105, 10, ""},
        {"beyond it, downwards: the press is let go", 1, P::Moved, 101, 110, 10, "mouse up"},
        {"40 pixels down from the start: two lines", 1, P::Moved, 101, 140, 10, "wheel 1|wheel 1"},
        {"and back up one", 1, P::Moved, 101, 119, 10, "wheel -1"},
        {"fast down", 1, P::Moved, 101, 200, 10, "wheel 1|wheel 1|wheel 1|wheel 1"},
        {"released while moving fast: no mouse event", 1, P::Ended, 101, 210, 10, ""},
    };
    run_touch_steps(p, steps);
    ASSERT_TRUE(p.player()->lock()->touch().fling.coasting());
    // The frame clock coasts on: lines while the fling lasts, at most 8 a tick.
    int lines = 0;
    for (int i = 0; i < 200 && p.player()->lock()->touch().fling.coasting(); ++i) {
        p.wait(milliseconds(16));
        p.take();
        p.player()->lock()->tick(16);
        const std::string out = p.take();
        for (size_t at = out.find("wheel 1"); at != std::string::npos; at = out.find("wheel 1", at + 1))
            ++lines;
        EXPECT_EQ(out.find("wheel -1"), std::string::npos);
    }
    EXPECT_FALSE(p.player()->lock()->touch().fling.coasting());
    EXPECT_GT(lines, 5);
    EXPECT_LT(lines, 60);
}

TEST(TouchInput, ATapStopsAFlingWithoutClicking) {
    TouchPlayer p(WHEEL_LISTENER);
    p.touch(1, P::Started, 100, 100);
    p.wait(milliseconds(10));
    p.touch(1, P::Moved, 100, 150);
    p.wait(milliseconds(10));
    p.touch(1, P::Moved, 100, 200);
    p.wait(milliseconds(10));
    p.touch(1, P::Ended, 100, 250);
    ASSERT_TRUE(p.player()->lock()->touch().fling.coasting());
    p.wait(milliseconds(30));
    EXPECT_EQ(p.touch(1, P::Started, 20, 20), "a rollOver|mouse down|a press");
    EXPECT_FALSE(p.player()->lock()->touch().fling.coasting());
    EXPECT_EQ(p.touch(1, P::Ended, 20, 20), "mouse up|a releaseOutside|a rollOver");
    // A host press stops one too.
    p.player()->lock()->touch().fling = touch::Fling{2000.0, 0.0, p.now};
    p.player()->lock()->handle_event(PlayerEvent::mouse_down(300, 300, MouseButton::Left));
    EXPECT_FALSE(p.player()->lock()->touch().fling.coasting());
}

TEST(TouchInput, DragsThatAreNotScrolls) {
    {
        // Without a wheel listener a vertical drag is an ordinary drag.
        TouchPlayer p;
        EXPECT_EQ(p.touch(1, P::Started, 20, 20), "a rollOver|a press");
        EXPECT_EQ(p.touch(1, P::Moved, 20, 60), "a dragOut");
        EXPECT_EQ(p.touch(1, P::Ended, 20, 60), "a releaseOutside");
    }
    {
        // The decision is taken once, when the slop is first left: sideways.
        TouchPlayer p(WHEEL_LISTENER);
        EXPECT_EQ(p.touch(1, P::Started, 100, 100), "mouse down");
        EXPECT_EQ(p.touch(1, P::Moved, 110, 101), "");
        EXPECT_EQ(p.touch(1, P::Moved, 110, 160), "");
        EXPECT_EQ(p.touch(1, P::Ended, 110, 160), "mouse up");
    }
}

TEST(TouchRoutines, ProbePointsAndCommonAncestors) {
    const auto probes = touch::tap_probe_points(10, 20, 6);
    ASSERT_EQ(probes.size(), 36u);
    auto near = [](std::pair<double, double> a, double x, double y) {
        return std::abs(a.first - x) < 1e-9 && std::abs(a.second - y) < 1e-9;
    };
    EXPECT_TRUE(near(probes[0], 12, 20));   // r/3 at 0 degrees
    EXPECT_TRUE(near(probes[2], 10, 22));   // 90 degrees: towards +y
    EXPECT_TRUE(near(probes[8], 14, 20));   // the second ring
    EXPECT_TRUE(near(probes[20], 16, 20));  // the third ring
    EXPECT_TRUE(
        near(probes[35], 10 + 6 * std::cos(2 * M_PI * 15 / 16), 20 + 6 * std::sin(2 * M_PI * 15 / 16)));
}

TEST(TouchRoutines, FlingDecayAndReleaseVelocity) {
    using namespace std::chrono;
    const steady_clock::time_point t0{seconds(10)};
    touch::Fling f{5000.0, 0.0, t0};
    // A long first tick is capped at eight lines; a pause over 0.25 s ends it.
    EXPECT_EQ(touch::advance_fling(f, t0 + milliseconds(200)), 8);
    EXPECT_TRUE(f.coasting());
    EXPECT_EQ(touch::advance_fling(f, t0 + milliseconds(460)), 0);
    EXPECT_FALSE(f.coasting());
    // Slow flings end once below 60 pixels a second, after their last step.
    touch::Fling slow{-62.0, -19.5, t0};
    EXPECT_EQ(touch::advance_fling(slow, t0 + milliseconds(16)), -1);
    EXPECT_FALSE(slow.coasting());
    // The clock going backwards counts as no time.
    touch::Fling back{1000.0, 0.0, t0};
    EXPECT_EQ(touch::advance_fling(back, t0 - milliseconds(5)), 0);
    EXPECT_TRUE(back.coasting());

    std::deque<std::pair<steady_clock::time_point, double>> samples{
        {t0, 0.0}, {t0 + milliseconds(50), 10.0}, {t0 + milliseconds(150), 60.0}};
    // Against the oldest sample within 0.1 s: (70 - 60) / 0.05 s.
    EXPECT_DOUBLE_EQ(touch::release_velocity(samples, t0 + milliseconds(200), 70.0), 200.0);
    EXPECT_DOUBLE_EQ(touch::release_velocity(samples, t0 + milliseconds(150), 70.0),
                     600.0);                                                         // exactly 0.1 s old
    EXPECT_EQ(touch::release_velocity(samples, t0 + milliseconds(155), 70.0), 0.0);  // under 0.01 s
    EXPECT_EQ(touch::release_velocity(samples, t0 + milliseconds(400), 70.0), 0.0);  // all too old
    EXPECT_EQ(touch::release_velocity({}, t0, 70.0), 0.0);
}

TEST(TouchRoutines, InputScriptTouchLines) {
    auto r = parse_input_script(
        "3 touch 2 start 10 20.5\n4 touch -1 move 1 2\n5 touch 2 end 1 2\n6 touch 2 cancel 0 0\n");
    ASSERT_TRUE(r) << r.error();
    ASSERT_EQ(r->size(), 4u);
    EXPECT_EQ((*r)[0].event, PlayerEvent::touch(2, TouchPhase::Started, 10, 20.5));
    EXPECT_EQ((*r)[0].frame, 3u);
    EXPECT_EQ((*r)[1].event.touch_id, -1);
    EXPECT_EQ((*r)[2].event.touch_phase, TouchPhase::Ended);
    EXPECT_EQ((*r)[3].event.touch_phase, TouchPhase::Cancelled);
    for (const char* bad : {"1 touch 2 start 10", "1 touch x start 1 2", "1 touch 2 lift 1 2",
                            "1 touch 2.5 end 1 2", "1 touch 3000000000 end 1 2"}) {
        auto e = parse_input_script(bad);
        ASSERT_FALSE(e) << bad;
        EXPECT_EQ(e.error(), "line 1: touch takes ID start|move|end|cancel X Y") << bad;
    }
}

}  // namespace
}  // namespace vindle::avm1::testing
