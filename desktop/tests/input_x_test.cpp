// The window's input for real: a window under a virtual X display is moved
// over, clicked and typed at with xdotool, and what the movie would get is
// recorded by the pane sink. Run under a virtual X server (desktop.input_x).

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "desktop/player/window_players.hpp"
#include "desktop/reports/desktop_reports.hpp"
#include "desktop/shell/app.hpp"
#include "desktop/window/gui_controller.hpp"
#include "desktop/window/movie_view.hpp"

#include <fmt/format.h>

namespace fs = std::filesystem;
using namespace vindle;
using namespace vindle::desktop;
using namespace std::chrono_literals;

namespace {

// Every test gets its own App, MainWindow and real SDL window, wired to a WindowPlayers whose sink
// only records. Input takes the whole path: xdotool to the X server, SDL's queue, pump(),
// window_event() and about_to_wait(), then the recorder fills got. Tests act, pump long enough for
// the events to arrive, then compare got with the expected text.
struct XWindow : ::testing::Test {
    fs::path dir;
    std::unique_ptr<App> app;
    MainWindow* w = nullptr;
    std::shared_ptr<WindowPlayers> players = std::make_shared<WindowPlayers>();
    std::vector<std::pair<Pane, std::string>> got;

    static void SetUpTestSuite() {
        // Without this hint SDL would turn SIGINT and SIGTERM into quit events, and an interrupted
        // run would not simply end. SDL reads it while starting, so it has to come before
        // SDL_Init.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS), 0) << SDL_GetError();
    }
    static void TearDownTestSuite() { SDL_Quit(); }

    void SetUp() override {
        // The process id keeps runs side by side apart, here in the folder and in title() for the
        // window search.
        dir = fs::temp_directory_path() / ("vindle-input-x-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        Opt cli;
        cli.config = dir;
        auto prefs = GlobalPreferences::load(cli);
        ASSERT_TRUE(prefs);
        app = std::make_unique<App>(*prefs, std::nullopt, EventLoopProxy(), std::nullopt, FontDatabase{});
        mw = std::make_unique<MainWindow>();
        w = mw.get();
        w->preferences = *prefs;
        w->window = SDL_CreateWindow(title().c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 400,
                                     300, SDL_WINDOW_RESIZABLE);
        ASSERT_TRUE(w->window);
        w->window_id = SDL_GetWindowID(w->window);
        w->frame_interval = 16ms;
        // Both clocks start at the present, so the first idle step does not see the whole time
        // since the clock's epoch as elapsed.
        w->last_tick = w->last_redraw = std::chrono::steady_clock::now();
        // The reader asks the live window for its pixel size at the time of the call, so a resize
        // needs no update here. The other facts keep their defaults.
        players->reader = WindowEventReader([](uint32_t id) {
            WindowFacts f;
            SDL_Window* window = SDL_GetWindowFromID(id);
            int pw = 0, ph = 0;
            SDL_GetWindowSizeInPixels(window, &pw, &ph);
            f.pixel_width = uint32_t(pw);
            f.pixel_height = uint32_t(ph);
            return f;
        });
        // No test in this fixture opens a movie. The factory has no player to return, so a call to
        // it ends the process at once.
        players->controller = std::make_unique<PlayerController>(
            [](const LaunchOptions&, const url::Url&, MovieRole,
               const std::shared_ptr<BusState>&) -> ActivePlayer { std::abort(); },
            [](Player&, const PlayerEvent&) { return false; });
        // Input is kept as the text describe() gives, in order of arrival, so a test can compare
        // whole sequences as strings.
        players->sink_override = [this](Pane p, const WindowInput& i) {
            got.emplace_back(p, describe(i));
            return false;
        };
        players->make_input(*w);
        // The order matters: the window must be mapped before xdotool can find it by title, and
        // focused before keys sent without a window id can reach it. The final clear drops
        // whatever showing and focusing recorded, so tests start from an empty list.
        SDL_ShowWindow(w->window);
        SDL_RaiseWindow(w->window);
        pump(400ms);
        xid = x_window_id();
        ASSERT_NE(xid, 0u);
        sh("xdotool windowfocus --sync " + std::to_string(xid));
        pump(200ms);
        got.clear();
    }
    void TearDown() override {
        players.reset();
        mw.reset();
        app.reset();
        fs::remove_all(dir);
    }

    // The anchors make the search match the whole title, not a longer one that contains it.
    // Returns 0 when the command cannot start or prints no number, which SetUp treats as failure.
    unsigned long x_window_id() {
        const std::string cmd = "xdotool search --name '^" + title() + "$' | head -1";
        FILE* p = popen(cmd.c_str(), "r");
        if (!p) return 0;
        unsigned long id = 0;
        if (fscanf(p, "%lu", &id) != 1) id = 0;
        pclose(p);
        return id;
    }
    std::string title() const { return "vindle-input-x-" + std::to_string(::getpid()); }
    static int sh(const std::string& cmd) { return std::system(cmd.c_str()); }

    // Hands SDL's events to the window for a while, running idle steps as the loop does.
    void pump(std::chrono::milliseconds for_) {
        // Each turn empties SDL's queue before one idle step, so events that arrive together are
        // handled together. The time is checked only between turns, so a slow turn can run past
        // the end.
        const auto end = std::chrono::steady_clock::now() + for_;
        while (std::chrono::steady_clock::now() < end) {
            SDL_Event e;
            while (SDL_PollEvent(&e)) {
                seen.push_back(e.type);
                players->window_event(*app, *w, e);
            }
            players->about_to_wait(*app, *w);
            std::this_thread::sleep_for(2ms);
        }
    }
    // Keeps the recorded order and ignores the pane. The empty prefix matches everything, and
    // "Mouse" takes in moves, buttons and the wheel alike.
    std::vector<std::string> texts(std::string_view prefix = {}) const {
        std::vector<std::string> v;
        for (const auto& [p, t] : got)
            if (t.rfind(prefix, 0) == 0) v.push_back(t);
        return v;
    }

    std::unique_ptr<MainWindow> mw;
    unsigned long xid = 0;
    std::vector<uint32_t> seen;
};

}  // namespace

// Every idle step samples the process's footprint into the peak that
// problem reports carry; the peak never goes down.
TEST_F(XWindow, EachIdleStepRaisesThePeakMemory) {
    // The peak is shared by the whole process and earlier idle steps have raised it, so it is
    // cleared to make the next step's sample visible.
    vindle::desktop::reports::PEAK_MEMORY = 0;
    // 96 MiB more, touched, so the footprint is well above what came before.
    std::vector<char> held(size_t(96) << 20);
    for (size_t i = 0; i < held.size(); i += 4096) held[i] = char(i);
    const auto footprint = process_footprint();
    ASSERT_TRUE(footprint);
    players->about_to_wait(*app, *w);
    // The peak counts MiB while the footprint is in bytes, hence the division by 2^20. The 8 MiB
    // of slack allows for the footprint shrinking between the two samples; the unsigned
    // subtraction cannot wrap with 96 MiB held.
    EXPECT_GE(vindle::desktop::reports::PEAK_MEMORY.load(), *footprint / 1048576u - 8);
    EXPECT_GE(vindle::desktop::reports::PEAK_MEMORY.load(), 96u);
    // 2^40 MiB is beyond what a process can reach, so the step's own sample is lower and must
    // leave the peak alone.
    const uint64_t high = uint64_t(1) << 40;
    vindle::desktop::reports::PEAK_MEMORY = high;
    players->about_to_wait(*app, *w);
    EXPECT_EQ(vindle::desktop::reports::PEAK_MEMORY.load(), high);
    EXPECT_EQ(held[4096], char(4096));
}

TEST_F(XWindow, PointerMovesCoalesceAndButtonsOneToNine) {
    const std::string id = std::to_string(xid);
    // One xdotool call sends both moves so that they land close together. An idle step may still
    // fall between them, so one or two recorded moves are accepted, but the last must be 30 40.
    sh("xdotool mousemove --window " + id + " 10 20 mousemove --window " + id + " 30 40");
    pump(100ms);
    auto moves = texts("MouseMove");
    ASSERT_FALSE(moves.empty());
    EXPECT_EQ(moves.back(), "MouseMove 30 40");
    EXPECT_LE(moves.size(), 2u);
    got.clear();
    // X numbers the middle button 2 and the right one 3, and the recorded numbers are swapped:
    // click 2 gives 3 and click 3 gives 2. Clicks 4 and 5 are the wheel up and down, 6 and 7 the
    // sideways wheel with no vertical lines, and 8 and 9 are both recorded as button 0.
    for (int b = 1; b <= 9; ++b) sh("xdotool click " + std::to_string(b));
    pump(200ms);
    EXPECT_EQ(texts("Mouse"),
              (std::vector<std::string>{"MouseDown 30 40 1", "MouseUp 30 40 1", "MouseDown 30 40 3",
                                        "MouseUp 30 40 3", "MouseDown 30 40 2", "MouseUp 30 40 2",
                                        "MouseWheel Lines 1", "MouseWheel Lines -1", "MouseWheel Lines 0",
                                        "MouseWheel Lines 0", "MouseDown 30 40 0", "MouseUp 30 40 0",
                                        "MouseDown 30 40 0", "MouseUp 30 40 0"}));
    // A press after a move hands the move over first.
    got.clear();
    sh("xdotool mousemove --window " + id + " 50 60 click 1");
    pump(100ms);
    auto all = texts();
    ASSERT_GE(all.size(), 3u);
    EXPECT_EQ(all[0], "MouseMove 50 60");
    EXPECT_EQ(all[1], "MouseDown 50 60 1");
}

TEST_F(XWindow, KeysTypingAndShortcuts) {
    // Only the letter gives a TextInput; Return, the word selection and BackSpace arrive as
    // TextControl between their key's down and up. The last number is 1 for the left Control and
    // Shift and 0 for the other keys.
    sh("xdotool key a Return ctrl+shift+Left BackSpace");
    pump(200ms);
    EXPECT_EQ(texts(),
              (std::vector<std::string>{"KeyDown U+0061 KeyA 0", "TextInput U+0061", "KeyUp U+0061 KeyA 0",
                                        "KeyDown Enter Enter 0", "TextControl Enter", "KeyUp Enter Enter 0",
                                        "KeyDown Control ControlLeft 1", "KeyDown Shift ShiftLeft 1",
                                        // xdotool lets the modifiers go first.
                                        "KeyDown ArrowLeft ArrowLeft 0", "TextControl SelectLeftWord",
                                        "KeyUp Shift ShiftLeft 1", "KeyUp Control ControlLeft 1",
                                        "KeyUp ArrowLeft ArrowLeft 0", "KeyDown Backspace Backspace 0",
                                        "TextControl Backspace", "KeyUp Backspace Backspace 0"}));
    got.clear();
    sh("xdotool type 'Hi!'");
    pump(200ms);
    // Only the text is compared, since H and ! also need Shift and would add its key events to the
    // list.
    EXPECT_EQ(texts("TextInput"),
              (std::vector<std::string>{"TextInput U+0048", "TextInput U+0069", "TextInput U+0021"}));
}

TEST_F(XWindow, ControlWithACyrillicLayoutStillCopies) {
    // The layout belongs to the X server, not to this window, so it is set back to us before the
    // checks, for the tests that type afterwards.
    if (sh("setxkbmap ru >/dev/null 2>&1") != 0) GTEST_SKIP() << "setxkbmap ru failed";
    pump(200ms);
    got.clear();
    // These two letters sit on the keys that carry C and V in the us layout. The shortcut must
    // therefore follow the key's place, not its character, and must not type the letter.
    sh("xdotool key ctrl+Cyrillic_es ctrl+Cyrillic_em");
    pump(200ms);
    sh("setxkbmap us");
    auto controls = texts("TextControl");
    EXPECT_EQ(controls, (std::vector<std::string>{"TextControl Copy", "TextControl Paste"}));
    EXPECT_TRUE(texts("TextInput").empty());
}

TEST_F(XWindow, ResizeBurstSettlesOnceAndUnmapOccludes) {
    const std::string id = std::to_string(xid);
    sh("xdotool windowsize " + id + " 500 350 windowsize " + id + " 520 360 windowsize " + id + " 540 370");
    const auto after = std::chrono::steady_clock::now();
    // Handle the burst without idle steps, as one loop turn would.
    SDL_PumpEvents();
    // With no idle step in this stretch nothing can settle yet, so the deadline is still there to
    // be looked at.
    std::this_thread::sleep_for(50ms);
    SDL_Event e;
    int resized = 0;
    while (SDL_PollEvent(&e)) {
        if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) ++resized;
        players->window_event(*app, *w, e);
    }
    // The three sizes may reach SDL merged into fewer events, so only one is required; the final
    // size is checked below.
    EXPECT_GE(resized, 1);
    ASSERT_TRUE(w->settle_deadline);
    // The start was taken once xdotool had returned, and events are handled after that, so a
    // deadline 150 ms past the last one cannot be earlier than this.
    EXPECT_GE(*w->settle_deadline, after + 150ms);
    EXPECT_EQ(inner_size(w->window), (Size{540, 370}));
    // 250 ms outlasts the 150 ms delay, so an idle step finds the deadline passed and clears it.
    pump(250ms);
    EXPECT_FALSE(w->settle_deadline);  // settled once, 150 ms after the last

    sh("xdotool windowunmap --sync " + id);
    pump(100ms);
    EXPECT_TRUE(w->occluded);
    sh("xdotool windowmap --sync " + id);
    pump(100ms);
    EXPECT_FALSE(w->occluded);
    EXPECT_TRUE(w->redraw_requested || w->last_redraw.time_since_epoch().count() != 0);
}

TEST_F(XWindow, PushedTouchesScaleChangesAndClose) {
    SDL_Event f{};
    f.type = SDL_FINGERDOWN;
    f.tfinger.windowID = w->window_id;
    f.tfinger.fingerId = 5;
    // SDL gives finger positions as fractions of the window, so 0.5 in a 400 x 300 window is
    // expected at 200, 150.
    f.tfinger.x = 0.5f;
    f.tfinger.y = 0.5f;
    SDL_PushEvent(&f);
    f.type = SDL_FINGERUP;
    SDL_PushEvent(&f);
    SDL_Event scale{};
    scale.type = SDL_WINDOWEVENT;
    scale.window.windowID = w->window_id;
    scale.window.event = SDL_WINDOWEVENT_DISPLAY_CHANGED;
    SDL_PushEvent(&scale);
    // Short of the 150 ms settle delay, so the deadline set by the display change is still pending
    // when it is checked.
    pump(100ms);
    const Size inner = inner_size(w->window);
    EXPECT_EQ(texts("Touch"), (std::vector<std::string>{
                                  fmt::format("Touch 5 0 {} {}", inner.first / 2.0, inner.second / 2.0),
                                  fmt::format("Touch 5 2 {} {}", inner.first / 2.0, inner.second / 2.0)}));
    EXPECT_TRUE(w->settle_deadline);  // a scale change settles like a resize
    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.windowID = w->window_id;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    SDL_PushEvent(&close);
    pump(50ms);
    EXPECT_TRUE(app->exit_requested());
}
