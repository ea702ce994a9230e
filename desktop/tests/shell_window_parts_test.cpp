// The window's pieces that need no window: fitting, the viewport split,
// present pacing, the performance log and its summary, remembered sizes,
// memory relief, gamepads, companion placement and the GPU backlog.

#include <SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "desktop/diagnostics/perf_log.hpp"
#include "desktop/input/gamepad_bridge.hpp"
#include "desktop/settings/global_preferences.hpp"
#include "desktop/settings/preferences.hpp"
#include "desktop/shell/memory_relief.hpp"
#include "desktop/window/window_fit.hpp"
#include "url/url.hpp"

namespace fs = std::filesystem;
using namespace vindle;
using namespace vindle::desktop;
using namespace std::chrono_literals;

// ---- fitting

TEST(WindowFit, Examples) {
    FitInputs in;
    in.movie_size = LogicalSize{550, 400};
    in.scale = 2;
    in.work_area = Size{1440, 900};
    EXPECT_EQ(fit_window_size(in), (Size{1100, 800}));
    in.work_area = Size{1024, 768};
    EXPECT_EQ(fit_window_size(in), (Size{1024, 745}));

    FitInputs o;
    o.movie_size = LogicalSize{400, 300};
    o.width_override = 800;
    EXPECT_EQ(fit_window_size(o), (Size{800, 600}));

    FitInputs side;
    side.movie_size = LogicalSize{400, 300};
    side.side_movie_size = LogicalSize{200, 300};
    side.side_beside = true;
    EXPECT_EQ(fit_window_size(side).first, 600u);

    FitInputs none;
    none.scale = 1.5;
    EXPECT_EQ(fit_window_size(none), (Size{480, 300}));  // the smallest size times the scale

    // A screen smaller than the smallest size: the smallest wins.
    FitInputs small;
    small.movie_size = LogicalSize{550, 400};
    small.max_size = Size{200, 150};
    EXPECT_EQ(fit_window_size(small), (Size{320, 200}));

    // A kept size below the smallest restored size is raised to 480 x 300.
    FitInputs kept;
    kept.movie_size = LogicalSize{550, 400};
    kept.scale = 2;
    kept.restore = SavedWindowSize{LogicalSize{300, 200}, false};
    EXPECT_EQ(fit_window_size(kept), (Size{960, 600}));
    // No room for it: the fitted size stays.
    kept.work_area = Size{800, 500};
    kept.restore = SavedWindowSize{LogicalSize{300, 200}, false};
    EXPECT_EQ(fit_window_size(kept), (Size{688, 500}));
}

TEST(WindowFit, ViewportSplit) {
    auto l = fit_viewports(1000, 1000, 0, LogicalSize{400, 300}, LogicalSize{100, 200}, true);
    EXPECT_NEAR(l.main_span.second, 0.727, 1e-9);
    ASSERT_TRUE(l.side_span);
    EXPECT_EQ(l.main_size, (Size{727, 1000}));
    EXPECT_EQ(l.side_size, (Size{273, 1000}));
    auto alone = fit_viewports(640, 480, 0, LogicalSize{400, 300}, LogicalSize{100, 200}, false);
    EXPECT_FALSE(alone.side_span);
    EXPECT_EQ(alone.main_size, (Size{640, 480}));
    auto short_window = fit_viewports(640, 20, 30, LogicalSize{400, 300}, std::nullopt, false);
    EXPECT_EQ(short_window.main_size.second, 0u);
}

TEST(WindowFit, PresentInterval) {
    using std::chrono::nanoseconds;
    EXPECT_EQ(present_interval(nanoseconds(8'333'333), MaxRenderRate::Fps60, false), nanoseconds(16'666'667));
    EXPECT_EQ(present_interval(nanoseconds(20'000'000), MaxRenderRate::Fps60, false),
              nanoseconds(20'000'000));
    EXPECT_EQ(present_interval(nanoseconds(16'666'667), MaxRenderRate::Display, true),
              nanoseconds(33'333'000));
    EXPECT_EQ(present_interval(nanoseconds(16'666'667), MaxRenderRate::Display, false),
              nanoseconds(16'666'667));
    EXPECT_EQ(refreshes_per_frame(24, nanoseconds(16'666'667)), 3u);
    EXPECT_EQ(refreshes_per_frame(0, nanoseconds(16'666'667)), 1u);
}

TEST(PresentSchedule, SlowDrawsStepUpToOnePresentPerFrame) {
    PresentSchedule s;
    const auto interval = std::chrono::nanoseconds(16'666'667);
    const auto t0 = std::chrono::steady_clock::time_point{} + 1000s;
    // Drawing takes longer than two refreshes.
    s.in_between_draw = 40ms;
    s.frame_draw = 40ms;
    EXPECT_FALSE(s.advance(3, interval, 0, t0));
    EXPECT_EQ(s.present_every, 2u);
    s.frame_draw = 40ms;
    auto note = s.advance(3, interval, 0, t0 + 20ms);
    EXPECT_EQ(s.present_every, 3u);
    ASSERT_TRUE(note);
    EXPECT_EQ(note->rfind("Presents: one per SWF frame now (every 3 refreshes)", 0), 0u) << *note;
    // Fitting presents for a second step down again once.
    s.frame_draw = 5ms;
    std::optional<std::string> faster;
    for (int i = 0; i < 30 && s.present_every == 3; ++i) {
        s.frame_draw = 5ms;
        faster = s.advance(3, interval, 0, t0 + 40ms + i * 50ms);
    }
    EXPECT_EQ(s.present_every, 2u);
    ASSERT_TRUE(faster);
    EXPECT_EQ(faster->rfind("Presents: between SWF frames again (every 2 refreshes)", 0), 0u) << *faster;
    // Without a frame rate nothing is ever noted.
    PresentSchedule flat;
    flat.in_between_draw = 40ms;
    EXPECT_FALSE(flat.advance(1, interval, 5, t0));
    EXPECT_EQ(flat.present_every, 1u);
}

// ---- performance log

TEST(PerfLog, FreezeAndLateWakeLines) {
    PerfLog p;
    const auto t0 = std::chrono::steady_clock::time_point{} + 100s;
    p.start_turn(t0, std::nullopt);
    EXPECT_FALSE(p.end_turn(t0 + 99ms));
    EXPECT_EQ(p.freezes, 0u);

    p.start_turn(t0 + 1s, std::nullopt);
    p.turn_events = 5;
    p.turn_mouse_moves = 3;
    p.add(PerfLog::Work::Input, 80ms);
    p.add(PerfLog::Work::Drawing, 3ms);
    EXPECT_EQ(
        p.end_turn(t0 + 1s + 100ms),
        "Freeze of 100 ms, caused by input: 80 ms for 3 mouse moves and 5 other events (also drawing 3 ms)");
    // Another half a second later is counted, not written.
    p.start_turn(t0 + 1500ms, std::nullopt);
    EXPECT_FALSE(p.end_turn(t0 + 1700ms));
    EXPECT_EQ(p.suppressed, 1u);
    EXPECT_EQ(p.freezes, 2u);
    // The unaccounted form, with the suppressed count.
    p.start_turn(t0 + 3s, std::nullopt);
    p.add(PerfLog::Work::RunningTheGame, 10ms);
    EXPECT_EQ(p.end_turn(t0 + 3s + 150ms),
              "Freeze of 150 ms: the game spent 140 ms outside of its own work, in the "
              "window system or elsewhere; 1 more since the last one logged");
    // Equal times: the later kind is the main one.
    p.start_turn(t0 + 5s, std::nullopt);
    p.add(PerfLog::Work::Input, 60ms);
    p.add(PerfLog::Work::Drawing, 60ms);
    EXPECT_EQ(p.end_turn(t0 + 5s + 120ms), "Freeze of 120 ms, caused by drawing: 60 ms (also input 60 ms)");
    // Work measured past the turn leaves nothing unaccounted.
    p.start_turn(t0 + 7s, std::nullopt);
    p.add(PerfLog::Work::WaitingForGpu, 300ms);
    EXPECT_EQ(p.end_turn(t0 + 7s + 200ms), "Freeze of 200 ms, caused by waiting for the GPU: 300 ms");
    // Late wakes.
    EXPECT_FALSE(p.start_turn(t0 + 9s, t0 + 9s - 49ms));
    EXPECT_EQ(p.late_wakes, 0u);
    EXPECT_EQ(p.start_turn(t0 + 11s, t0 + 11s - 50ms),
              "Woke up 50 ms late for the next frame: the system kept the game waiting");
    EXPECT_EQ(p.late_wakes, 1u);
    // A turn never started writes nothing.
    PerfLog q;
    EXPECT_FALSE(q.end_turn(t0));
}

TEST(PerfLog, SummaryLine) {
    PerfLog p;
    const auto t0 = std::chrono::steady_clock::time_point{} + 100s;
    p.start_turn(t0, std::nullopt);
    EXPECT_FALSE(p.summary_due(t0 + 59s));
    EXPECT_TRUE(p.summary_due(t0 + 60s));
    for (int i = 0; i < 120; ++i) p.note_present(std::chrono::microseconds(16'000 + i * 100));
    for (int i = 0; i < 1800; ++i) p.count_ticked_turn();
    SummaryFacts facts;
    facts.drawn = 900;
    facts.footprint = 200ull * 1048576;
    facts.gpu_memory = 0;
    render::RedrawStats r;
    r.partial = 2;
    r.whole_mostly_changed = 1;
    r.unchanged = 1;
    r.partial_area_sum = 0.5;
    r.partial_rect_sum = 6;
    r.skipped = 3;
    r.finding_time_nanos = 4'000'000;
    facts.redraw = r;
    double fps = 0, p50 = 0, p95 = 0;
    const std::string line = p.summary_line(t0 + 60s, facts, &fps, &p50, &p95);
    EXPECT_EQ(
        line,
        "Last 60 s: 2 pictures (15.0 drawn) and 30 game frames a second, no freezes, memory 200 MB, GPU "
        "memory 0 MB; frames drawn 50% partly, 25% whole, 25% unchanged (partly: 25.0% of the picture, 3.0 "
        "rectangles) (whole: 1 mostly changed, 0 cheaper whole, 0 invalidated, 0 other), 3 skipped, 1.000 "
        "ms a frame finding changes");
    EXPECT_DOUBLE_EQ(fps, 30.0);
    // The percentiles, against Python's statistics module.
    std::vector<uint32_t> samples;
    for (int i = 0; i < 120; ++i) samples.push_back(16'000 + i * 100);
    std::ostringstream cmd;
    cmd << "python3 -c 'import statistics as s; v=[";
    for (auto v : samples) cmd << v << ",";
    cmd << "]; print(s.median_high(v) / 1000, sorted(v)[round(0.95 * 119)] / 1000)'";
    FILE* pipe = popen(cmd.str().c_str(), "r");
    ASSERT_TRUE(pipe);
    double py50 = 0, py95 = 0;
    ASSERT_EQ(fscanf(pipe, "%lf %lf", &py50, &py95), 2);
    pclose(pipe);
    EXPECT_DOUBLE_EQ(p50, py50);
    EXPECT_DOUBLE_EQ(p95, py95);
    EXPECT_EQ(p.period_presents, 0u);
    EXPECT_FALSE(p.summary_due(t0 + 61s));
}

TEST(PerfLog, FootprintIsAnonymousMemoryAndSwap) {
    EXPECT_EQ(footprint_of_status("Name:\tx\nRssAnon:\t  2048 kB\nRssFile:\t 99 kB\nVmSwap:\t  1024 kB\n"),
              3072u * 1024);
    EXPECT_EQ(footprint_of_status("RssAnon:\t1 kB\n"), 1024u);
    EXPECT_FALSE(footprint_of_status("VmSwap:\t1 kB\n"));
    EXPECT_TRUE(process_footprint());
}

// The footprint read each idle step counts anonymous memory (and swap) only:
// pages of a mapped file or of shared memory do not raise it, and it agrees
// with the status file's own fields.
TEST(PerfLog, ProcessFootprintCountsAnonymousPagesOnly) {
    auto status_footprint = [] {
        std::ifstream in("/proc/self/status");
        std::stringstream ss;
        ss << in.rdbuf();
        return footprint_of_status(ss.str());
    };
    constexpr size_t SIZE = 64u << 20;
    constexpr uint64_t SLACK = 8u << 20;
    auto touch = [](void* p) {
        volatile uint8_t sink = 0;
        for (size_t i = 0; i < SIZE; i += 4096) sink = sink + static_cast<volatile uint8_t*>(p)[i];
    };
    const auto before = process_footprint();
    ASSERT_TRUE(before);
    const auto from_status = status_footprint();
    ASSERT_TRUE(from_status);
    EXPECT_LT(std::max(*before, *from_status) - std::min(*before, *from_status), SLACK);

    // A file's pages and shared memory are not the process's own.
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("vindle-footprint-" + std::to_string(::getpid()));
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, SIZE), 0);
    void* file = ::mmap(nullptr, SIZE, PROT_READ, MAP_PRIVATE, fd, 0);
    void* shared = ::mmap(nullptr, SIZE, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(file, MAP_FAILED);
    ASSERT_NE(shared, MAP_FAILED);
    touch(file);
    std::memset(shared, 1, SIZE);
    const auto with_files = process_footprint();
    ASSERT_TRUE(with_files);
    EXPECT_LT(*with_files, *before + SLACK);

    // Anonymous private memory is.
    void* own = ::mmap(nullptr, SIZE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(own, MAP_FAILED);
    std::memset(own, 1, SIZE);
    const auto with_own = process_footprint();
    ASSERT_TRUE(with_own);
    EXPECT_GE(*with_own, *with_files + SIZE - SLACK);
    const auto own_from_status = status_footprint();
    ASSERT_TRUE(own_from_status);
    EXPECT_LT(std::max(*with_own, *own_from_status) - std::min(*with_own, *own_from_status), SLACK);

    ::munmap(own, SIZE);
    ::munmap(shared, SIZE);
    ::munmap(file, SIZE);
    ::close(fd);
    std::filesystem::remove(path);
}

// ---- remembered sizes

TEST(RememberedSizes, WindowSizeDecisions) {
    using D = WindowSizeDecision::Kind;
    auto d = decide_window_size(std::nullopt, false, Size{1001, 601}, Size{800, 600}, 2.0);
    EXPECT_EQ(d.kind, D::Save);
    EXPECT_EQ(d.value.size, (LogicalSize{501, 301}));
    const SavedWindowSize saved{LogicalSize{501, 301}, false};
    EXPECT_EQ(decide_window_size(saved, false, Size{1001, 601}, Size{800, 600}, 2.0).kind, D::Nothing);
    EXPECT_EQ(decide_window_size(saved, false, Size{800, 600}, Size{800, 600}, 2.0).kind, D::Forget);
    EXPECT_EQ(decide_window_size(std::nullopt, false, Size{800, 600}, Size{800, 600}, 2.0).kind, D::Nothing);
    auto max = decide_window_size(saved, true, Size{1280, 720}, Size{800, 600}, 2.0);
    EXPECT_EQ(max.kind, D::Save);
    EXPECT_EQ(max.value, (SavedWindowSize{LogicalSize{501, 301}, true}));
    EXPECT_EQ(decide_window_size(max.value, true, Size{1280, 720}, Size{800, 600}, 2.0).kind, D::Nothing);
    EXPECT_EQ(decide_window_size(std::nullopt, true, Size{1280, 720}, std::nullopt, 1.0).value,
              (SavedWindowSize{std::nullopt, true}));
}

TEST(RememberedSizes, KeyHasNoQueryUserOrPassword) {
    auto u = url::Url::parse("https://ann:secret@games.example/a/game.swf?level=3#top");
    ASSERT_TRUE(u);
    EXPECT_EQ(movie_key(*u), "https://games.example/a/game.swf");
    auto v = url::Url::parse("https://games.example/a/game.swf?level=4");
    EXPECT_EQ(movie_key(*v), movie_key(*u));
    auto at = url::Url::parse("https://games.example/a/%40game.swf");
    EXPECT_EQ(movie_key(*at), "https://games.example/a/%40game.swf");
    auto f = url::Url::parse("file:///tmp/game.swf");
    EXPECT_EQ(movie_key(*f), "file:///tmp/game.swf");
}

TEST(RememberedSizes, PreferencesFileAsPythonReadsIt) {
    const fs::path dir = fs::temp_directory_path() / ("vindle-sizes-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    { std::ofstream(dir / "preferences.toml") << "# kept\nvolume = 0.5\n"; }
    Opt cli;
    cli.config = dir;
    auto prefs = GlobalPreferences::load(cli);
    ASSERT_TRUE(prefs);
    for (int i = 0; i < 17; ++i) {
        const std::string key = "https://u:p@games.example/g" + std::to_string(i) + ".swf?x=1";
        auto u = url::Url::parse(key);
        ASSERT_TRUE(u);
        auto r = prefs->write_preferences([&](PreferencesWriter& w) {
            w.set_movie_sizes(movie_key(*u), MovieSizes{960, 550, std::nullopt});
        });
        ASSERT_TRUE(r) << r.error();
    }
    auto u = url::Url::parse("https://games.example/g16.swf");
    auto r = prefs->write_preferences([&](PreferencesWriter& w) {
        w.set_window_size(movie_key(*u), SavedWindowSize{LogicalSize{501, 301}, false});
    });
    ASSERT_TRUE(r);
    const std::string script =
        "import sys, tomllib, tomlkit\n"
        "t = open(sys.argv[1]).read()\n"
        "d = tomllib.loads(t)\n"
        "ms = d['movie_sizes']\n"
        "assert len(ms) == 16, len(ms)\n"
        "assert 'https://games.example/g0.swf' not in ms\n"
        "e = ms['https://games.example/g16.swf']\n"
        "assert e == {'width': 960.0, 'height': 550.0} and isinstance(e['width'], float), e\n"
        "assert 'u:p' not in t and 'x=1' not in t and '# kept' in t and d['volume'] == 0.5\n"
        "assert d['window_sizes']['https://games.example/g16.swf'] == {'width': 501.0, 'height': 301.0}\n"
        "k = tomlkit.parse(t)\n"
        "assert isinstance(k['movie_sizes']['https://games.example/g16.swf'], tomlkit.items.InlineTable)\n"
        "assert '960.0' in t\n"
        "print('fine')\n";
    std::ofstream(dir / "check.py") << script;
    // Debian's Python, which has tomlkit.
    const std::string cmd =
        "/usr/bin/python3 " + (dir / "check.py").string() + " " + (dir / "preferences.toml").string();
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    // Forgetting removes the entry from the file.
    r = prefs->write_preferences([&](PreferencesWriter& w) { w.forget_window_size(movie_key(*u)); });
    ASSERT_TRUE(r);
    EXPECT_FALSE(prefs->window_size(*u));
    std::ifstream in(dir / "preferences.toml");
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(ss.str().find("501.0"), std::string::npos);
    fs::remove_all(dir);
}

// ---- memory relief

TEST(MemoryRelief, OnceUnderPressureAgainWhenTheFootprintGrowsByATenth) {
    MemoryRelief m;
    MemoryReadings now;
    m.read = [&] { return now; };
    const auto t0 = std::chrono::steady_clock::time_point{} + 100s;
    m.last_check = t0;
    const uint64_t gb = 1ull << 30;
    now.memsize = 10 * gb;
    now.footprint = 4 * gb;              // 40 %
    EXPECT_FALSE(m.check(t0 + 1999ms));  // not 2 whole seconds yet
    EXPECT_TRUE(m.check(t0 + 2s));
    EXPECT_FALSE(m.check(t0 + 4s));
    now.footprint = 4 * gb + 4 * gb / 10;  // exactly a tenth more: not yet
    EXPECT_FALSE(m.check(t0 + 6s));
    now.footprint = 4 * gb + 4 * gb / 10 + 1;
    EXPECT_TRUE(m.check(t0 + 8s));
    EXPECT_FALSE(m.check(t0 + 9s));  // checks are 2 s apart
    // Back to a third or less: the state starts over.
    now.footprint = 10 * gb / 3;
    EXPECT_FALSE(m.check(t0 + 10s));
    EXPECT_FALSE(m.memory_released);
    now.footprint = 5 * gb;
    EXPECT_TRUE(m.check(t0 + 12s));
    // Critical pressure while small, without a footprint: once until it ends.
    MemoryRelief c;
    MemoryReadings r{true, std::nullopt, 10 * gb};
    c.read = [&] { return r; };
    c.last_check = t0;
    EXPECT_TRUE(c.check(t0 + 2s));
    EXPECT_FALSE(c.check(t0 + 4s));
    r.critical = false;
    EXPECT_FALSE(c.check(t0 + 6s));
    r.critical = true;
    EXPECT_TRUE(c.check(t0 + 8s));
}

TEST(MemoryRelief, Readings) {
    EXPECT_EQ(
        pressure_full_avg10("some avg10=1.00 avg60=0.50 avg300=0.10 total=1\nfull avg10=12.50 avg60=0.00 "
                            "avg300=0.00 total=5\n"),
        12.5);
    EXPECT_FALSE(pressure_full_avg10("some avg10=1.00\n"));
    auto m = mem_available_and_total("MemTotal:       1000 kB\nMemFree:  10 kB\nMemAvailable:     40 kB\n");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->first, 40u * 1024);
    EXPECT_EQ(m->second, 1000u * 1024);
    const MemoryReadings here = read_memory();
    EXPECT_TRUE(here.footprint);
    EXPECT_TRUE(here.memsize && *here.memsize > 0);
}

// ---- gamepads

namespace {

struct BridgeFixture {
    GamepadEvents events;
    GamepadBridge bridge;
    std::vector<std::pair<bool, GamepadOutput>> sent;
    void drain(bool has_players = true) {
        bridge.drain(
            events, has_players, [&](const GamepadOutput& o) { sent.emplace_back(false, o); },
            [&](const GamepadOutput& o) { sent.emplace_back(true, o); });
    }
};

}  // namespace

TEST(GamepadBridge, AnnouncedOnceThereIsAPlayerWithNegatedVerticals) {
    BridgeFixture f;
    f.events.connected(3, "Pad");
    f.events.stick(3, PadInput::LeftStickY, 0.5);
    f.drain(false);  // no player yet: nothing announced, the change dropped
    EXPECT_TRUE(f.sent.empty());
    f.drain(true);
    ASSERT_EQ(f.sent.size(), 1u);
    EXPECT_TRUE(f.sent[0].first);
    ASSERT_TRUE(f.sent[0].second.device);
    const GameInputDevice& d = *f.sent[0].second.device;
    EXPECT_EQ(d.id, "3");
    EXPECT_EQ(d.name, "Pad");
    ASSERT_EQ(d.controls.size(), 20u);
    EXPECT_EQ(d.controls[0].name, "AXIS_0");
    EXPECT_EQ(d.controls[4].name, "BUTTON_4");
    EXPECT_EQ(d.controls[19].name, "BUTTON_19");
    EXPECT_EQ(d.controls[1].value, -0.5);  // vertical sticks point up
    EXPECT_EQ(d.controls[1].min, -1.0);
    EXPECT_EQ(d.controls[10].min, 0.0);
    f.sent.clear();
    f.events.stick(3, PadInput::RightStickY, -0.8);
    f.events.stick(3, PadInput::RightStickY, -0.805);  // jitter
    f.events.stick(3, PadInput::LeftStickX, 0.05);     // dead zone
    f.events.button(3, PadInput::Guide, true);         // no control, no button
    f.events.button(3, PadInput::South, true);
    f.drain();
    ASSERT_EQ(f.sent.size(), 3u);
    EXPECT_EQ(f.sent[0].second,
              (GamepadOutput{GamepadOutput::Kind::Changed, GamepadButton::South, 3, 3, 0.8, {}}));
    EXPECT_FALSE(f.sent[1].first);  // the button to the main movie only
    EXPECT_EQ(f.sent[1].second.kind, GamepadOutput::Kind::ButtonDown);
    EXPECT_EQ(f.sent[2].second,
              (GamepadOutput{GamepadOutput::Kind::Changed, GamepadButton::South, 3, 4, 1.0, {}}));
}

TEST(GamepadBridge, TriggersPressAtThreeQuartersAndReleaseBelowTwoThirds) {
    BridgeFixture f;
    f.events.connected(1, "Pad");
    f.drain();
    f.sent.clear();
    for (double v : {0.5, 0.74, 0.75, 0.7, 0.66, 0.65, 0.0}) f.events.trigger(1, PadInput::RightTrigger, v);
    f.drain();
    std::vector<std::string> seen;
    for (const auto& [all, o] : f.sent)
        seen.push_back(o.kind == GamepadOutput::Kind::ButtonDown ? "down"
                       : o.kind == GamepadOutput::Kind::ButtonUp ? "up"
                                                                 : fmt::format("{}={}", o.control, o.value));
    EXPECT_EQ(seen, (std::vector<std::string>{"11=0.5", "11=0.74", "down", "11=0.75", "11=0.7", "11=0.66",
                                              "up", "11=0.65", "11=0"}));
}

TEST(GamepadBridge, DisconnectsAndUnannouncedPads) {
    BridgeFixture f;
    f.events.connected(1, "A");
    f.events.connected(2, "B");
    f.events.connected(3, "C");
    f.drain();
    EXPECT_EQ(f.bridge.announced, (std::vector<uint32_t>{1, 2, 3}));
    f.sent.clear();
    f.events.disconnected(1);
    f.drain();
    EXPECT_EQ(f.bridge.announced, (std::vector<uint32_t>{3, 2}));  // the last takes its place
    ASSERT_EQ(f.sent.size(), 1u);
    EXPECT_EQ(f.sent[0].second.kind, GamepadOutput::Kind::DeviceRemoved);
    f.sent.clear();
    f.events.connected(1, "A");  // reconnect: announced again
    f.drain();
    ASSERT_EQ(f.sent.size(), 1u);
    EXPECT_EQ(f.sent[0].second.id, 1u);
    // A pad never announced: its changes and its disconnect send nothing.
    f.sent.clear();
    GamepadEvents other;
    other.connected(9, "Z");
    f.bridge.changed = false;
    f.events.stick(9, PadInput::LeftStickX, 1.0);
    f.events.disconnected(9);
    f.drain();
    EXPECT_TRUE(f.sent.empty());
}

TEST(GamepadBridge, SdlVirtualControllers) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    GamepadEvents events;
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = "Virtual Pad";
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    ASSERT_GE(index, 0) << SDL_GetError();
    ASSERT_TRUE(SDL_IsGameController(index));
    SDL_Joystick* joystick = SDL_JoystickOpen(index);
    ASSERT_TRUE(joystick);
    auto pump = [&] {
        SDL_GameControllerUpdate();
        SDL_Event e;
        while (SDL_PollEvent(&e)) events.feed(e);
    };
    pump();
    if (events.pads().empty()) events.open_attached();  // attached before the subsystem's events
    ASSERT_EQ(events.pads().size(), 1u);
    EXPECT_EQ(events.pads()[0].name, "Virtual Pad");
    GamepadBridge bridge;
    std::vector<std::pair<bool, GamepadOutput>> sent;
    auto drain = [&] {
        bridge.drain(
            events, true, [&](const GamepadOutput& o) { sent.emplace_back(false, o); },
            [&](const GamepadOutput& o) { sent.emplace_back(true, o); });
    };
    drain();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().second.kind, GamepadOutput::Kind::DeviceAdded);
    sent.clear();
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTY, 32767);
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_GUIDE, 1);
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_DPAD_LEFT, 1);
    SDL_JoystickUpdate();
    pump();
    drain();
    std::vector<std::string> seen;
    for (const auto& [all, o] : sent)
        seen.push_back(
            fmt::format("{}:{}:{}:{}", all ? "all" : "main", int(o.kind), int(o.control), o.value));
    const std::vector<std::string> want{
        "all:4:1:-1",                // left stick down, negated
        "main:0:0:0", "all:4:10:1",  // the trigger pressed as a button
        "main:0:0:0", "all:4:18:1",  // D-pad left as a button
    };
    // The order of SDL's events within one update is its own; compare as sets.
    auto sorted = [](std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    EXPECT_EQ(sorted(seen), sorted(want));
    sent.clear();
    SDL_JoystickClose(joystick);
    SDL_JoystickDetachVirtual(index);
    pump();
    drain();
    // What was held is let go before the pad goes.
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().second.kind, GamepadOutput::Kind::DeviceRemoved);
    EXPECT_TRUE(bridge.announced.empty());
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

TEST(CompanionPlacement, BesideTheMainWindowInsideTheWorkArea) {
    const WorkArea area{0, 0, 1920, 1080};
    // Room on the right.
    auto p = side_window_place({100, 100}, Size{820, 640}, Size{800, 600}, 1.0, area);
    EXPECT_EQ(p.outer, (Size{520, 740}));
    EXPECT_EQ(p.position, (std::pair<int32_t, int32_t>{920, 100}));
    // Near the right edge: on the left.
    p = side_window_place({1200, 100}, Size{700, 500}, Size{700, 500}, 1.0, area);
    EXPECT_EQ(p.position, (std::pair<int32_t, int32_t>{700, 100}));
    // Room on neither side: the system places it.
    p = side_window_place({300, 0}, Size{1300, 500}, Size{1300, 500}, 1.0, area);
    EXPECT_FALSE(p.position);
    // A tall window low on the screen: moved up, never above the top.
    p = side_window_place({100, 900}, Size{500, 100}, Size{500, 100}, 1.0, area);
    EXPECT_EQ(p.position->second, 1080 - 700);
    p = side_window_place({100, 900}, Size{500, 100}, Size{500, 100}, 2.0, area);
    EXPECT_EQ(p.position->second, 0);
    // No work area: no position.
    EXPECT_FALSE(side_window_place({0, 0}, Size{1, 1}, Size{1, 1}, 1.0, std::nullopt).position);
}

TEST(GpuBacklog, AtMostTwoFramesInFlightAndAHungGpuCountsAsLost) {
    std::atomic<uint64_t> finished{2};
    std::deque<uint64_t> queue{3, 4, 5, 6};  // submissions 3 to 6 of 6; two finished
    int polls = 0;
    // The GPU finishes one submission every poll.
    EXPECT_TRUE(wait_for_gpu_backlog(queue, 6, finished, [&] { ++polls, ++finished; }));
    EXPECT_EQ(queue, (std::deque<uint64_t>{5, 6}));
    EXPECT_EQ(finished.load(), 4u);  // waited for 3 and 4, not more
    EXPECT_EQ(polls, 2);
    // Already finished: no poll at all.
    std::deque<uint64_t> done{7, 8, 9};
    std::atomic<uint64_t> all{9};
    EXPECT_TRUE(wait_for_gpu_backlog(done, 9, all, [&] { ADD_FAILURE(); }));
    // A GPU that never finishes: given up after the limit, on a clock that
    // moves 100 ms a poll, instead of waiting for ever.
    auto t = std::chrono::steady_clock::time_point{} + 100s;
    std::deque<uint64_t> hung{1, 2, 3};
    std::atomic<uint64_t> none{0};
    int hung_polls = 0;
    EXPECT_FALSE(wait_for_gpu_backlog(
        hung, 3, none, [&] { ++hung_polls, t += 100ms; }, GPU_BACKLOG_LIMIT, [&] { return t; }));
    EXPECT_EQ(hung_polls, 20);
}
