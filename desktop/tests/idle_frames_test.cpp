// A movie that stands still lets the window's loop sleep: its player asks for no
// tick for its frames (an infinite delay, or its next timer's), counts the frames
// that pass without running them, and asks for its frames again once something
// from outside makes them matter. Frame handlers, focused text fields and AS3
// movies keep the frame rate.

#include <cmath>
#include <limits>

#include "desktop/player/window_players.hpp"
#include "desktop/shell/app.hpp"
#include "desktop/tests/active_player_test_util.hpp"
#include "desktop/window/gui_controller.hpp"
#include "desktop/window/movie_view.hpp"
#include "tests/tools/swf_builder.hpp"

namespace vindle::desktop {
namespace {

constexpr double INF = std::numeric_limits<double>::infinity();

// Loads the movie and plays its first frames (js2avm1 movies run at 24 fps).
void start(PlayerFixture& f, ActivePlayer& player) {
    bool loaded = false;
    for (int i = 0; i < 2000 && !loaded; ++i) {
        for (auto& e : f.loop.turn())
            if (e.kind == VindleEventKind::MovieHeaderLoaded) loaded = true;
        if (!loaded) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(loaded);
    // A busy movie is looked at again every few ticks.
    for (int frame = 0; frame < 40; ++frame) {
        f.loop.turn();
        auto p = player.lock();
        p->tick(1000.0 / 24.0);
    }
}

struct IdleCase {
    const char* name;
    const char* source;
    bool idle;
    double delay_min, delay_max;  // the delay the player asks for, in ms
};

TEST(IdleFrames, AMovieThatStandsStillWaitsOnlyForItsTimers) {
    const double frame = 1000.0 / 24.0;
    const IdleCase cases[] = {
        {"nothing moves", "var shown = 1;", true, INF, INF},
        {"an interval", "setInterval(function () {}, 500);", true, 100.0, 500.0},
        {"an enter-frame handler", "this.onEnterFrame = function () {};", false, 0.0, frame},
        {"a child's enter-frame handler",
         "var c = this.createEmptyMovieClip('c', 1); c.onEnterFrame = function () {};", false, 0.0, frame},
        {"a handler every clip inherits", "MovieClip.prototype.onEnterFrame = function () {};", false, 0.0,
         frame},
        {"a handler that goes after three frames",
         "var n = 0; this.onEnterFrame = function () { n++; if (n == 3) delete this.onEnterFrame; };", true,
         INF, INF},
        {"a focused text field",
         "var t = this.createTextField('t', 2, 0, 0, 100, 20); t.type = 'input'; Selection.setFocus(t);",
         false, 0.0, frame},
        {"a text field bound to a variable",
         "var t = this.createTextField('t', 2, 0, 0, 100, 20); t.variable = 'shown';", false, 0.0, frame},
    };
    for (const IdleCase& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerFixture f;
        ActivePlayer player(f.inputs(file_url(compile_js(f.t.path, "movie", c.source))));
        ASSERT_NO_FATAL_FAILURE(start(f, player));
        auto p = player.lock();
        EXPECT_EQ(p->frames_idle(), c.idle);
        const double delay = p->next_frame_delay();
        EXPECT_GE(delay, c.delay_min);
        EXPECT_LE(delay, c.delay_max);
    }
}

// The frames of a still movie are counted with the frame clock's phase kept; a
// click whose handler sets an enter-frame handler brings the frames back at
// that phase, and the handler runs at the next frame, once (it removes itself,
// and the movie is still again).
TEST(IdleFrames, FramesComeBackAtTheirPhaseWhenTheMovieChanges) {
    LogCapture log;
    PlayerFixture f;
    const char* source =
        "var ran = 0;"
        "Mouse.addListener({onMouseDown: function () {"
        "  trace('click');"
        "  _root.onEnterFrame = function () { ran++; trace('frame ' + ran); delete _root.onEnterFrame; };"
        "}});";
    ActivePlayer player(f.inputs(file_url(compile_js(f.t.path, "click", source))));
    ASSERT_NO_FATAL_FAILURE(start(f, player));
    const double frame = 1000.0 / 24.0;
    auto p = player.lock();
    ASSERT_TRUE(p->frames_idle());
    const double phase = p->frame_accumulator();
    const uint64_t before = p->frames_run();
    p->tick(100 * frame + 10.0);
    EXPECT_EQ(p->frames_run(), before + 100);
    EXPECT_NEAR(p->frame_accumulator(), phase + 10.0, 1e-6);
    // A long sleep of idle frames does not count as falling behind.
    EXPECT_FALSE(p->is_behind());
    EXPECT_TRUE(p->frames_idle());
    EXPECT_EQ(p->next_frame_delay(), INF);

    p->handle_event(PlayerEvent::mouse_move(10, 10));
    p->handle_event(PlayerEvent::mouse_down(10, 10, MouseButton::Left));
    ASSERT_EQ(log.count("click"), 1u);
    // The loop's next tick finds the movie changed: the frames it counts up to
    // now were still idle, the next one is due at the old phase.
    p->tick(5 * frame);
    EXPECT_EQ(p->frames_run(), before + 105);
    EXPECT_FALSE(p->frames_idle());
    EXPECT_EQ(log.count("frame "), 0u);
    EXPECT_NEAR(p->next_frame_delay(), frame - (phase + 10.0), 1e-6);
    p->tick(p->next_frame_delay());
    EXPECT_EQ(p->frames_run(), before + 106);
    EXPECT_EQ(log.count("frame 1"), 1u);
    // The handler went: the movie is still again within a few frames.
    for (int i = 0; i < 20 && !p->frames_idle(); ++i) p->tick(frame);
    EXPECT_TRUE(p->frames_idle());
    EXPECT_EQ(p->next_frame_delay(), INF);
    EXPECT_EQ(log.count("frame "), 1u);
}

// An AS3 movie's frame events are its engine's: its frames keep their rate.
TEST(IdleFrames, AnAs3MovieKeepsItsFrameRate) {
    using namespace vindle::tests;
    SwfBuilder attributes;
    attributes.u32(0x08);  // ActionScript 3
    const Bytes file = swf_file(10, concat({tag(69, attributes.take()), show_frame(), end_tag()}));
    PlayerFixture f;
    const fs::path path = f.t.path / "as3.swf";
    write_file(path, std::string(file.begin(), file.end()));
    ActivePlayer player(f.inputs(file_url(path)));
    ASSERT_NO_FATAL_FAILURE(start(f, player));
    auto p = player.lock();
    EXPECT_FALSE(p->frames_idle());
    EXPECT_LE(p->next_frame_delay(), 1000.0 / p->frame_rate());
}

// The window's idle step over a real player: a still movie leaves the loop no
// wake-up of its own (it waits for events), an interval gives its instant, and
// an enter-frame handler keeps the next frame's. The window is minimized, so
// that no drawing holds the players back.
TEST(IdleFrames, TheWindowsIdleStepWaitsAsThePlayerAsks) {
    struct Case {
        const char* name;
        const char* source;
        std::optional<std::chrono::milliseconds> wake_within;  // none: no wake-up
    };
    const Case cases[] = {
        {"nothing moves", "var shown = 1;", std::nullopt},
        {"an interval", "setInterval(function () {}, 700);", std::chrono::milliseconds(700)},
        {"an enter-frame handler", "this.onEnterFrame = function () {};", std::chrono::milliseconds(42)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerFixture f;
        const url::Url movie = file_url(compile_js(f.t.path, "movie", c.source));
        WindowPlayers players;
        players.controller = std::make_unique<PlayerController>(
            [&f](const LaunchOptions& options, const url::Url& url, MovieRole role,
                 const std::shared_ptr<BusState>& bus) {
                auto in = f.inputs(url, role);
                in.options = options;
                in.companion_bus = bus;
                return ActivePlayer(std::move(in));
            },
            [](Player&, const PlayerEvent&) { return false; });
        players.controller->create(f.inputs(movie).options, movie);
        auto prefs = preferences(f.t.path / "config");
        App app(prefs, std::nullopt, EventLoopProxy(), std::nullopt, FontDatabase{});
        MainWindow w;
        w.preferences = prefs;
        w.minimized = true;
        w.frame_interval = std::chrono::milliseconds(16);
        w.last_tick = w.last_redraw = std::chrono::steady_clock::now();
        // Loading, then a second of play in idle steps about a frame apart.
        for (int i = 0; i < 100; ++i) {
            f.loop.turn();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            players.about_to_wait(app, w);
        }
        const auto now = std::chrono::steady_clock::now();
        players.about_to_wait(app, w);
        ASSERT_FALSE(players.controller->players().empty());
        if (!c.wake_within) {
            EXPECT_FALSE(w.next_wake.has_value());
        } else {
            ASSERT_TRUE(w.next_wake.has_value());
            EXPECT_LE(*w.next_wake, now + *c.wake_within + std::chrono::milliseconds(5));
        }
        players.controller->reset();
    }
}

}  // namespace
}  // namespace vindle::desktop
