// Start-up pieces of the desktop shell: start-up notes, screens, the async
// runtime, the user-event queue, URL opening, the icon, crash texts and the
// OpenH264 preload.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include "base/log.hpp"
#include "desktop/diagnostics/crash.hpp"
#include "desktop/diagnostics/log_files.hpp"
#include "desktop/reports/desktop_reports.hpp"
#include "desktop/shell/app.hpp"
#include "desktop/shell/engine_cache.hpp"
#include "desktop/shell/events.hpp"
#include "desktop/shell/open_url.hpp"
#include "desktop/shell/openh264_preload.hpp"
#include "desktop/shell/startup.hpp"
#include "desktop/window/icon.hpp"
#include "desktop/window/screen.hpp"

#include "desktop/tests/shell_test_util.hpp"

namespace fs = std::filesystem;
using namespace vindle::desktop;

namespace {

using namespace vindle::desktop::testing;

// ---- start-up notes

TEST(Startup, PlayTimeValues) {
    // The value is plain decimal digits with at most one leading plus. 18446744073709551616 is
    // 2^64, one more than a 64-bit unsigned number holds, so it is refused and does not wrap to 0.
    // A leading space is refused as well.
    EXPECT_EQ(startup::parse_play_time("1700000000000"), 1700000000000u);
    EXPECT_EQ(startup::parse_play_time("+42"), 42u);
    for (auto bad : {"", "+", "-5", "12a4", "18446744073709551616", " 1"})
        EXPECT_FALSE(startup::parse_play_time(bad)) << bad;
    // Both times count from the same epoch: a press at 1000 ms and a process start at 2200 ms
    // leave 1200 ms between them.
    EXPECT_EQ(startup::play_pressed_before(1000, std::chrono::milliseconds(2200)),
              std::chrono::milliseconds(1200));
    // A press later than the process start, 3000 against 2200, gives no value, so the subtraction
    // can't yield a negative wait.
    EXPECT_FALSE(startup::play_pressed_before(3000, std::chrono::milliseconds(2200)));
}

// Milestones are noted here out of order, the movie before the graphics, yet the summary lists
// graphics (0.48 s), movie (0.90 s) and first frame (1.32 s). Callers may therefore note them in
// whatever order they happen.
TEST(Startup, SummaryListsNotedMilestonesOnceInOrder) {
    Startup s;
    using M = Startup::Milestone;
    s.note_at(M::MovieLoaded, std::chrono::milliseconds(900));
    s.note_at(M::GraphicsReady, std::chrono::milliseconds(480));
    // If a later note replaced the first, the summary would show 5.00 s for the movie, not 0.90 s.
    s.note_at(M::MovieLoaded, std::chrono::milliseconds(5000));  // the first time stays
    s.note_at(M::FirstFrame, std::chrono::milliseconds(1320));
    EXPECT_EQ(s.summary(std::chrono::milliseconds(1200)),
              "Startup, since the process started, Play pressed 1.20 s before it started: graphics ready at "
              "0.48 s, "
              "movie loaded at 0.90 s, first frame at 1.32 s");
    // With no milestones and no press time the prefix stands alone, with its trailing space, and
    // the part about Play is left out.
    EXPECT_EQ(Startup{}.summary(std::nullopt), "Startup, since the process started: ");
}

// The marker's path reaches the shell through the environment. The first call deletes the file;
// the second must leave a file made anew at the same path, so a marker that appears later is not
// taken away by a repeated call.
TEST(Startup, LauncherMarkerIsRemovedOnce) {
    TempDir dir;
    write(dir.path / "starting", "");
    ::setenv("VINDLE_LAUNCHER_STARTING", (dir.path / "starting").c_str(), 1);
    startup::tell_launcher_shown();
    EXPECT_FALSE(fs::exists(dir.path / "starting"));
    write(dir.path / "starting", "");
    startup::tell_launcher_shown();
    EXPECT_TRUE(fs::exists(dir.path / "starting"));
}

// ---- screens

TEST(Screen, LargestInnerSize) {
    // The result is the size of the box around all screens. Two screens side by side span x from 0
    // to 5120, with the height unchanged at 1600.
    std::vector<DisplayBox> two{{0, 0, 2560, 1600, 1}, {2560, 0, 2560, 1600, 1}};
    EXPECT_EQ(largest_inner_size(two), (Size{5120, 1600}));
    // The sizes are scaled before they are joined: 1440x900 at scale 2 is 2880x1800, and the
    // screen to its left starts at -1920. The width is 1920 + 2880 = 4800, and the height is the
    // larger of 1800 and 1080.
    std::vector<DisplayBox> left{{0, 0, 1440, 900, 2}, {-1920, 0, 1920, 1080, 1}};
    EXPECT_EQ(largest_inner_size(left), (Size{4800, 1800}));
    // Counted from the origin, the far edges lie at 100 + 800 = 900 and 100 + 600 = 700.
    std::vector<DisplayBox> away{{100, 100, 800, 600, 1}};  // the box includes the origin
    EXPECT_EQ(largest_inner_size(away), (Size{900, 700}));
    // Without screens there is nothing to measure, so a large fixed size is the answer; a zero
    // size would leave no room for a window.
    EXPECT_EQ(largest_inner_size(std::vector<DisplayBox>{}), (Size{32767, 32767}));
    // One side that is too small is enough for the fallback: the width of 32 is refused although
    // the height of 900 is usable. Both sides are then replaced, not just the narrow one.
    std::vector<DisplayBox> tiny{{0, 0, 32, 900, 1}};
    EXPECT_EQ(largest_inner_size(tiny), (Size{32767, 32767}));
}

TEST(Screen, FrameIntervalAndRounding) {
    // A missing rate and a rate of 0 both count as 60 Hz, which also keeps 0 out of the division.
    EXPECT_EQ(frame_interval(std::nullopt), std::chrono::nanoseconds(16'666'666));
    EXPECT_EQ(frame_interval(0u), std::chrono::nanoseconds(16'666'666));
    // The rate is in thousandths of a hertz, so the interval is 10^12 / rate nanoseconds with the
    // fraction dropped: 10^12 / 60000 = 16,666,666.67 becomes 16,666,666.
    EXPECT_EQ(frame_interval(60000u), std::chrono::nanoseconds(16'666'666));
    EXPECT_EQ(frame_interval(120000u), std::chrono::nanoseconds(8'333'333));
    // Halves round away from zero, 2.5 to 3 and -2.5 to -3. Values outside the target type stop at
    // its nearest end, because converting such a double directly is undefined behaviour in C++.
    EXPECT_EQ(round_u32(2.5), 3u);
    EXPECT_EQ(round_u32(-4.0), 0u);
    EXPECT_EQ(round_u32(1e20), UINT32_MAX);
    EXPECT_EQ(round_i32(-2.5), -3);
}

TEST(Screen, PerfLogInterval) {
    // Spaces around the number are ignored. 2.5 has an exact binary form, so comparing with
    // equality is sound here.
    EXPECT_EQ(perf_log_interval(" 2.5 ")->count(), 2.5);
    // Zero, negative, non-numeric and non-finite values give no interval. 1e30 is a finite double
    // but is refused too, since an interval that long would not fit a clock's duration.
    for (auto off : {"0", "-1", "abc", "", "inf", "1e30", "nan"}) EXPECT_FALSE(perf_log_interval(off)) << off;
    // A null pointer is what getenv returns for an unset variable.
    EXPECT_FALSE(perf_log_interval(nullptr));
}

// ---- async runtime

TEST(Runtime, RunsPostedWorkAndShutsDownWithoutWaitingForIt) {
    auto rt = AsyncRuntime::build(2);
    ASSERT_TRUE(rt);
    EXPECT_EQ(rt->workers(), 2u);
    // The wait shows that a worker runs posted work without this thread driving the io_context.
    // The ten seconds only bound a failure; a working runtime finishes at once.
    std::promise<void> ran;
    asio::post(rt->io(), [&] { ran.set_value(); });
    EXPECT_EQ(ran.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // The second task blocks its worker until the test lets go of it, so a shutdown that joined
    // its threads would hang here.
    std::promise<void> release;
    // The task holds its own copy of the shared future because it may still be running when this
    // function returns. A reference to a local would then dangle.
    std::shared_future<void> released = release.get_future().share();
    asio::post(rt->io(), [released] { released.wait(); });
    auto start = std::chrono::steady_clock::now();
    rt->shutdown_background();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    // The release comes after the time check, so the blocked task cannot have helped the shutdown
    // to finish early.
    release.set_value();
}

// ---- user events

TEST(Events, TwentyKinds) {
    // Enumerators count from 0, so the last one plus 1 must equal the count. A kind added without
    // raising the count, or the reverse, shows up here.
    EXPECT_EQ(to_string(VindleEventKind::ExportBundle), "ExportBundle");
    EXPECT_EQ(static_cast<size_t>(VindleEventKind::ExportBundle) + 1, VINDLE_EVENT_KIND_COUNT);
}

// A send calls the wake function when no wake is pending, and take_all ends that state. Two sends
// before the first take_all therefore make one wake, and the next send makes the second.
TEST(Events, QueueWakesOncePerBatchAndRefusesAfterClose) {
    int wakes = 0;
    auto queue = std::make_shared<EventQueue>([&] {
        ++wakes;
        return true;
    });
    EventLoopProxy proxy(queue);
    EXPECT_TRUE(proxy.send(VindleEvent(VindleEventKind::RequestRedraw)));
    EXPECT_TRUE(proxy.send(VindleEvent(VindleEventKind::Exit)));
    EXPECT_EQ(wakes, 1);
    auto taken = queue->take_all();
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[1].kind, VindleEventKind::Exit);
    // This event is left in the queue on purpose, so the task sent below does not find it empty
    // when the queue closes.
    EXPECT_TRUE(proxy.send(VindleEvent(VindleEventKind::CloseMovie)));
    EXPECT_EQ(wakes, 2);

    bool cancelled = false;
    EventTask task{7, [] {}, [&] { cancelled = true; }};
    EXPECT_TRUE(proxy.send(VindleEvent::run_task(task)));
    queue->close();  // what was queued is dropped: the task is cancelled
    EXPECT_TRUE(cancelled);
    // The flag is cleared so that the next check sees the cancel made by the refused send and not
    // the one made by close().
    cancelled = false;
    // A closed queue both returns false and cancels the task, so whoever waits for the task hears
    // of it even when the result of send is ignored.
    EXPECT_FALSE(proxy.send(VindleEvent::run_task(task)));
    EXPECT_TRUE(cancelled);
}

// The wake function fails on its first call and succeeds from the second on. The first send leaves
// no wake pending, the second tries again, and the third finds one pending: 2 calls. Without the
// retry it would be 1, and with a wake for each send 3.
TEST(Events, FailedWakeIsRetriedByTheNextSend) {
    int wakes = 0;
    auto queue = std::make_shared<EventQueue>([&] { return ++wakes > 1; });
    EventLoopProxy proxy(queue);
    proxy.send(VindleEvent(VindleEventKind::RequestRedraw));
    proxy.send(VindleEvent(VindleEventKind::RequestRedraw));
    proxy.send(VindleEvent(VindleEventKind::RequestRedraw));
    EXPECT_EQ(wakes, 2);
}

// ---- URLs

TEST(OpenUrl, OnlyWebAndMailAddressesAreOpened) {
    // The scheme is compared without regard to case, so "HTTPS" passes.
    for (auto ok :
         {"https://example.org/a?b", "http://example.org", "mailto:a@example.org", "HTTPS://example.org"})
        EXPECT_TRUE(util::is_openable_url(ok)) << ok;
    // The check is a list of allowed schemes, so an unknown one such as steam or vindle is refused
    // by default. Words that start with a dash and bare paths have no scheme at all.
    for (auto bad : {"file:///etc/passwd", "javascript:alert(1)", "steam://run/1", "smb://host/share", "-h",
                     "--help", "", "vindle:x", "/etc/passwd"})
        EXPECT_FALSE(util::is_openable_url(bad)) << bad;
}

TEST(Icon, EmbeddedIconDecodes) {
    auto image = icon::decode_icon();
    EXPECT_EQ(image.width, 64);
    EXPECT_EQ(image.height, 64);
    // Four bytes for each pixel and no padding between rows: 64 * 64 * 4 = 16384.
    EXPECT_EQ(image.rgba.size(), 64u * 64 * 4);
}

// ---- crash texts

TEST(Crash, Texts) {
    // An empty detail leaves out the parentheses as well.
    EXPECT_EQ(crash::system_text("Debian 12", 0, "EPYC", ""), "Debian 12, 0 MB of memory, CPU EPYC");
    // Memory is divided by 2^20 and the rest dropped: 16 * 2^30 + 12345 bytes give 16384 MB.
    EXPECT_EQ(crash::system_text("Debian 12", (16ull << 30) + 12345, "EPYC", "8 threads"),
              "Debian 12, 16384 MB of memory, CPU EPYC (8 threads)");
    EXPECT_TRUE(crash::version().starts_with("3.5.0 ("));
    // "3.5.0 " is 6 characters, then come 40 characters within 2 parentheses, 48 in all.
    EXPECT_EQ(crash::version().size(), 6 + 40 + 2);
    EXPECT_EQ(crash::tracker_url().substr(0, 8), "https://");
    EXPECT_TRUE(crash::tracker_url().ends_with("/tracker/category?appID=6"));
}

// The log path is state of the whole process, set by prepare_log_path. The first half holds only
// while nothing earlier in the same process has set it, so a test added before this one must not
// do so.
TEST(Crash, BoxTextNamesTheLogOnceItIsKnown) {
    std::string before = crash::box_text("Kelmo Games Launcher has crashed.\n\nboom");
    EXPECT_EQ(before,
              "Kelmo Games Launcher has crashed.\n\nboom\n\nPlease report this, with the log, so that we can "
              "fix it. "
              "Thank you!\nPressing Yes will open the bug tracker in a browser window.");
    TempDir dir;
    std::vector<LogNote> notes;
    ASSERT_TRUE(prepare_log_path(dir.path, dir.path, FilenamePattern::SingleFile, notes));
    EXPECT_NE(crash::box_text("m").find("m\n\nThe log is in:\n" + (dir.path / "log" / "vindle.log").string() +
                                        "\n\nPlease"),
              std::string::npos);
}

// ---- OpenH264

TEST(OpenH264, PreloadIsWaitedForAndLoadsOnce) {
    // The counter is atomic because a preload may run the loader on another thread.
    std::atomic<int> loads{0};
    openh264::set_loader_for_tests([&](const fs::path&) {
        // The delay keeps the first load running while the second preload and the get arrive, so
        // they meet a load in progress and not a finished one.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ++loads;
        return openh264::Loaded{std::nullopt, "no network"};
    });
    openh264::preload("/nonexistent/video");
    openh264::preload("/nonexistent/video");
    // get() has to wait for the running load and hand out its result. Starting a load of its own
    // would raise the count to 2.
    const auto& first = openh264::get("/nonexistent/video");
    EXPECT_EQ(first.error, "no network");
    const auto& again = openh264::get("/nonexistent/video");
    // Equal addresses show that both calls return one kept result, not two equal copies.
    EXPECT_EQ(&first, &again);
    openh264::preload("/nonexistent/video");
    EXPECT_EQ(loads.load(), 1);
}

TEST(OpenH264, WithoutPreloadGetLoadsDirectly) {
    int loads = 0;
    // Setting a loader must also forget a result kept from an earlier test; otherwise get("/v")
    // would return that one and this loader would never run.
    openh264::set_loader_for_tests([&](const fs::path& folder) {
        ++loads;
        return openh264::Loaded{std::nullopt, "from " + folder.string()};
    });
    EXPECT_EQ(openh264::get("/v").error, "from /v");
    // The first call decides: the result for /v is returned for /w too, and the folder of later
    // calls has no effect.
    EXPECT_EQ(openh264::get("/w").error, "from /v");
    EXPECT_EQ(loads, 1);
}

}  // namespace
