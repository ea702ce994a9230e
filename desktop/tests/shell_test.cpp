// Start-up pieces of the desktop shell: log files, engine cache, report
// sessions, start-up notes, screens, the user-event queue and URL opening.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <future>
#include <thread>

#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include "base/log.hpp"
#include "desktop/app.hpp"
#include "desktop/crash.hpp"
#include "desktop/engine_cache.hpp"
#include "desktop/events.hpp"
#include "desktop/log_files.hpp"
#include "desktop/openh264_preload.hpp"
#include "desktop/report_session.hpp"
#include "desktop/screen.hpp"
#include "desktop/startup.hpp"
#include "desktop/util.hpp"

namespace fs = std::filesystem;
using namespace vindle::desktop;

namespace {

struct TempDir {
    fs::path path;
    TempDir() {
        char tmpl[] = "/tmp/vindle-shell-XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write(const fs::path& p, std::string_view text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

// ---- log files

TEST(LogFiles, FileNames) {
    EXPECT_EQ(log_file_name(FilenamePattern::WithTimestamp, 1793385199), "vindle_2026-10-30_18-33-19.log");
    EXPECT_EQ(log_file_name(FilenamePattern::SingleFile, 1793385199), "vindle.log");
}

// Lines through a CappedFile of a small cap; returns the file's text.
std::string capped(uint64_t cap, std::initializer_list<std::string_view> lines) {
    TempDir dir;
    fs::path p = dir.path / "x.log";
    {
        CappedFile file(::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), cap);
        for (auto l : lines) file.write_line(l);
    }
    return read(p);
}

TEST(LogFiles, CappedFileKeepsLastLineWholeThenNotice) {
    const std::string notice(CappedFile::NOTICE);
    struct Case {
        uint64_t cap;
        std::initializer_list<std::string_view> lines;
        std::string expected;
    } cases[] = {
        // under the cap: all lines
        {100, {"aaaa\n", "bbbb\n"}, "aaaa\nbbbb\n"},
        // the crossing line is written whole, then the notice, then nothing
        {7, {"aaaa\n", "bbbb\n", "cccc\n"}, "aaaa\nbbbb\n" + notice},
        // a line that uses up exactly what is left is followed by the notice
        {10, {"aaaa\n", "bbbb\n", "cccc\n"}, "aaaa\nbbbb\n" + notice},
        // one line longer than the whole cap
        {3, {"aaaaaaaa\n", "b\n"}, "aaaaaaaa\n" + notice},
    };
    for (const auto& c : cases) EXPECT_EQ(capped(c.cap, c.lines), c.expected) << c.cap;
}

TEST(LogFiles, NoticeIsFortyNineBytes) { EXPECT_EQ(CappedFile::NOTICE.size(), 49u); }

TEST(LogFiles, LossyWriterDropsWhenFullAndKeepsOrder) {
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    std::vector<std::string> out;
    {
        LossyWriter writer(
            [&](std::string_view line) {
                std::unique_lock lock(m);
                cv.wait(lock, [&] { return release; });
                out.emplace_back(line);
            },
            3);
        // The thread takes the first line and blocks on it; three more fill the queue.
        EXPECT_TRUE(writer.push("1"));
        for (int i = 0; i < 200 && writer.dropped() == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (writer.push(std::to_string(i + 2)) == false) break;
        }
        EXPECT_GE(writer.dropped(), 1u);
        {
            std::lock_guard lock(m);
            release = true;
        }
        cv.notify_all();
        writer.finish(std::chrono::milliseconds(2000));
        EXPECT_FALSE(writer.push("late"));
    }
    ASSERT_GE(out.size(), 2u);
    for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], std::to_string(i + 1));
}

TEST(LogFiles, MigrationMovesOnlyDotLogNames) {
    TempDir dir;
    fs::path config = dir.path / "config", logs = dir.path / "cache" / "log";
    for (auto name : {"a.log", "b.log", "a.LOG", "a.log.old", "preferences.toml"}) write(config / name, name);
    fs::create_directories(config / "d.log");
    fs::create_directories(logs);
    std::vector<LogNote> notes;
    ASSERT_TRUE(migrate_logs(config, logs, notes));
    for (auto name : {"a.log", "b.log", "d.log"}) {
        EXPECT_TRUE(fs::exists(logs / name)) << name;
        EXPECT_FALSE(fs::exists(config / name)) << name;
    }
    for (auto name : {"a.LOG", "a.log.old", "preferences.toml"}) EXPECT_TRUE(fs::exists(config / name)) << name;
    EXPECT_EQ(read(logs / "a.log"), "a.log");
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes[0].text, "Migrating logs from config directory to log directory");
    int moves = 0;
    for (const auto& n : notes) moves += n.text.starts_with("Moving log file ");
    EXPECT_EQ(moves, 3);
}

TEST(LogFiles, MigrationOfAMissingFolderFailsAndStartGoesOn) {
    TempDir dir;
    std::vector<LogNote> notes;
    auto path = prepare_log_path(dir.path / "missing", dir.path / "cache", FilenamePattern::SingleFile, notes);
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, dir.path / "cache" / "log" / "vindle.log");
    EXPECT_TRUE(fs::is_directory(dir.path / "cache" / "log"));
    EXPECT_EQ(log_path(), *path);
    bool warned = false;
    for (const auto& n : notes) warned |= n.level == spdlog::level::warn && n.text.starts_with("Failed to migrate logs: ");
    EXPECT_TRUE(warned);
}

TEST(LogFiles, LogFolderThatCannotBeMadeFailsTheStart) {
    TempDir dir;
    write(dir.path / "file", "x");
    std::vector<LogNote> notes;
    auto path = prepare_log_path(dir.path, dir.path / "file", FilenamePattern::SingleFile, notes);
    ASSERT_FALSE(path);
    EXPECT_EQ(path.error(), std::errc::not_a_directory);
}

TEST(LogFiles, ColourUnlessNoColorHasAValue) {
    EXPECT_TRUE(stdout_colour(nullptr));
    EXPECT_TRUE(stdout_colour(""));
    EXPECT_FALSE(stdout_colour("1"));
}

TEST(LogFiles, FloodPastTheCapLeavesCapLastLineAndNotice) {
    TempDir dir;
    fs::path p = dir.path / "flood.log";
    ::unsetenv("SPDLOG_LEVEL");
    ::setenv("NO_COLOR", "1", 1);
    auto guards = install_logging(p);
    ASSERT_TRUE(guards);
    auto log = vindle::logger("vindle_desktop::flood");
    const std::string filler(180, 'x');
    // Bursts of lines until the file has reached its cap (the queue may drop
    // lines of a burst on a busy machine; that is what it is for).
    for (int burst = 0; burst < 2000; ++burst) {
        for (int i = 0; i < 1000; ++i) log->info("{} {}", burst * 1000 + i, filler);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::error_code ec;
        if (burst % 10 == 9 && fs::file_size(p, ec) >= CappedFile::CAP) break;
    }
    vindle::set_log_sinks({});
    guards->finish();
    std::string text = read(p);
    ASSERT_TRUE(text.ends_with(CappedFile::NOTICE));
    std::string body = text.substr(0, text.size() - CappedFile::NOTICE.size());
    ASSERT_TRUE(body.ends_with(filler + "\n"));
    size_t last_start = body.rfind('\n', body.size() - 2) + 1;
    EXPECT_LT(last_start, CappedFile::CAP);
    EXPECT_GE(body.size(), CappedFile::CAP);
    EXPECT_EQ(text.find('\x1b'), std::string::npos);
    EXPECT_NE(body.find(" info vindle_desktop::flood: 0 x"), std::string::npos);
}

// ---- engine cache

TEST(EngineCache, FirstStartCreatesFolderAndVersion) {
    TempDir dir;
    auto wiped = check_engine_cache(dir.path / "cache", "3.5.0 (abc)");
    ASSERT_TRUE(wiped);
    EXPECT_EQ(wiped->line(), "Cleared the engine cache for a new version (unknown -> 3.5.0 (abc)): nothing was there");
    EXPECT_TRUE(wiped->errors.empty());
    EXPECT_EQ(read(dir.path / "cache" / "engine-version"), "3.5.0 (abc)");
}

TEST(EngineCache, SameVersionWithLineEndIsNoWipe) {
    TempDir dir;
    write(dir.path / "engine-version", "  3.5.0 (abc) \n");
    write(dir.path / "pipelines" / "cache.bin", "x");
    EXPECT_FALSE(check_engine_cache(dir.path, "3.5.0 (abc)"));
    EXPECT_TRUE(fs::exists(dir.path / "pipelines" / "cache.bin"));
}

TEST(EngineCache, OtherVersionRemovesPipelines) {
    TempDir dir;
    write(dir.path / "engine-version", "3.4.0 (old)");
    write(dir.path / "pipelines" / "sub" / "cache.bin", "x");
    write(dir.path / "http" / "index", "kept");
    auto wiped = check_engine_cache(dir.path, "3.5.0 (abc)");
    ASSERT_TRUE(wiped);
    EXPECT_EQ(wiped->line(), "Cleared the engine cache for a new version (3.4.0 (old) -> 3.5.0 (abc)): pipelines");
    EXPECT_FALSE(fs::exists(dir.path / "pipelines"));
    EXPECT_TRUE(fs::exists(dir.path / "http" / "index"));
    EXPECT_EQ(read(dir.path / "engine-version"), "3.5.0 (abc)");
}

TEST(EngineCache, PipelinesLinkIsRemovedWithoutFollowingIt) {
    TempDir dir;
    write(dir.path / "elsewhere" / "precious", "keep me");
    fs::create_directories(dir.path / "cache");
    fs::create_directory_symlink(dir.path / "elsewhere", dir.path / "cache" / "pipelines");
    auto wiped = check_engine_cache(dir.path / "cache", "v2");
    ASSERT_TRUE(wiped);
    EXPECT_EQ(wiped->removed, std::vector<std::string>{"pipelines"});
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path / "cache" / "pipelines")));
    EXPECT_EQ(read(dir.path / "elsewhere" / "precious"), "keep me");
}

TEST(EngineCache, LinkInsidePipelinesIsNotFollowed) {
    TempDir dir;
    write(dir.path / "elsewhere" / "precious", "keep me");
    write(dir.path / "cache" / "pipelines" / "a", "x");
    fs::create_directory_symlink(dir.path / "elsewhere", dir.path / "cache" / "pipelines" / "link");
    ASSERT_TRUE(check_engine_cache(dir.path / "cache", "v2"));
    EXPECT_FALSE(fs::exists(dir.path / "cache" / "pipelines"));
    EXPECT_EQ(read(dir.path / "elsewhere" / "precious"), "keep me");
}

TEST(EngineCache, UnwritableVersionIsAWarningLine) {
    TempDir dir;
    write(dir.path / "file", "x");
    auto wiped = check_engine_cache(dir.path / "file" / "cache", "v2");
    ASSERT_TRUE(wiped);
    ASSERT_EQ(wiped->errors.size(), 1u);
    EXPECT_TRUE(wiped->errors[0].starts_with("engine-version: ")) << wiped->errors[0];
    EXPECT_NE(wiped->line().find("; couldn't remove engine-version: "), std::string::npos);
}

// ---- report sessions

TEST(Reports, SafeFileNames) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"kelmo-racer", "kelmo-racer"}, {"../../etc/passwd", "___.._etc_passwd"}, {"..", "__"}, {".hidden", "_hidden"},
        {"a/b\\c", "a_b_c"},           {"tab\there\n", "tab_here_"},          {"", "unknown"}, {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"bad\xFF", "bad_"},
    };
    for (const auto& c : cases) EXPECT_EQ(reports::safe_file_name(c.in), c.out) << c.in;
    EXPECT_EQ(reports::safe_file_name(std::string(300, 'a')).size(), 100u);
}

TEST(Reports, GameIdComesFromTheLauncherOrTheMovie) {
    ::unsetenv("VINDLE_LAUNCHER_GAME");
    EXPECT_EQ(reports::game_id(std::string("file:///games/space.swf?x=1")), "space");
    EXPECT_EQ(reports::game_id(std::nullopt), "vindle");
    ::setenv("VINDLE_LAUNCHER_GAME", "../evil/game", 1);
    EXPECT_EQ(reports::game_id(std::string("file:///games/space.swf")), "___evil_game");
    ::unsetenv("VINDLE_LAUNCHER_GAME");
}

TEST(Reports, SessionFileStems) {
    EXPECT_EQ(reports::session::parse_pid("123"), 123u);
    EXPECT_EQ(reports::session::parse_pid("+7"), 7u);
    EXPECT_EQ(reports::session::parse_pid("4294967295"), 4294967295u);
    for (auto bad : {"4294967296", "abc", "", "+", "-1", "12a"}) EXPECT_FALSE(reports::session::parse_pid(bad)) << bad;
}

struct SessionFolder : ::testing::Test {
    TempDir home;
    fs::path reports, sessions;
    void SetUp() override {
        ::setenv("XDG_DATA_HOME", home.path.c_str(), 1);
        ::unsetenv("VINDLE_LAUNCHER_GAME");
        reports = home.path / "vindle" / "reports";
        sessions = reports / "sessions";
        fs::create_directories(sessions);
    }
    void gone(uint32_t pid, const nlohmann::json& record) {
        write(sessions / fmt::format("{}.lock", pid), "");
        write(sessions / fmt::format("{}.json", pid), record.dump());
    }
    static nlohmann::json record(const std::string& game, nlohmann::json crash = nullptr) {
        nlohmann::json report{{"game", game}};
        if (!crash.is_null()) report["crash"] = crash;
        return {{"report", report}, {"log", nullptr}, {"started", 1000}};
    }
};

TEST_F(SessionFolder, GoneSessionsBecomeMarkersAndLiveOnesStay) {
    gone(111, record("with-crash", {{"code", nullptr}, {"module", "a.cpp:1"}, {"message", "boom"}}));
    gone(112, record("no-crash"));
    write(sessions / "113.json", "{not json");
    write(sessions / "113.lock", "");
    // A live peer: its lock is held through another open file description.
    write(sessions / "123.lock", "");
    write(sessions / "123.json", record("alive").dump());
    int held = ::open((sessions / "123.lock").c_str(), O_WRONLY);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    for (auto name : {"abc.lock", "124.lck", "4294967296.lock", "125.json"}) write(sessions / name, "");

    reports::session::start(std::string("file:///m/movie.swf"), fs::path("/tmp/x.log"));

    auto marker = reports::session::crashed_path(reports, "with-crash");
    ASSERT_TRUE(fs::exists(marker));
    auto crashed = nlohmann::json::parse(read(marker));
    EXPECT_EQ(crashed["crash"]["message"], "boom");
    EXPECT_TRUE(crashed["crash_text"].is_null());
    EXPECT_TRUE(crashed["kept"].is_number());
    EXPECT_FALSE(fs::exists(reports::session::crashed_path(reports, "no-crash")));
    for (auto name : {"111.lock", "111.json", "112.lock", "112.json", "113.lock", "113.json"})
        EXPECT_FALSE(fs::exists(sessions / name)) << name;
    for (auto name : {"123.lock", "123.json", "abc.lock", "124.lck", "4294967296.lock", "125.json"})
        EXPECT_TRUE(fs::exists(sessions / name)) << name;
    ::close(held);

    // This process's session: its lock is held, its record names the log.
    uint32_t self = static_cast<uint32_t>(::getpid());
    auto mine = nlohmann::json::parse(read(sessions / fmt::format("{}.json", self)));
    EXPECT_EQ(mine["log"], "/tmp/x.log");
    EXPECT_EQ(mine["report"]["game"], "movie");
    EXPECT_EQ(mine["report"]["game_url"], "file:///m/movie.swf");
    int probe = ::open((sessions / fmt::format("{}.lock", self)).c_str(), O_WRONLY);
    EXPECT_NE(::flock(probe, LOCK_EX | LOCK_NB), 0);
    ::close(probe);

    reports::session::finish();
    EXPECT_FALSE(fs::exists(sessions / fmt::format("{}.json", self)));
    EXPECT_FALSE(fs::exists(sessions / fmt::format("{}.lock", self)));
    auto last = nlohmann::json::parse(read(reports / "last" / "movie.json"));
    EXPECT_EQ(last["log"], "/tmp/x.log");
}

TEST_F(SessionFolder, CrashTextSinceTheStartIsKeptCutTo4000Characters) {
    gone(200, record("texty"));
    std::string text;
    for (int i = 0; i < 5000; ++i) text += "\xC3\xA9";  // 5000 two-byte characters
    write(reports::crash_file(reports), text);
    reports::session::start(std::nullopt, std::nullopt);
    auto crashed = nlohmann::json::parse(read(reports::session::crashed_path(reports, "texty")));
    EXPECT_EQ(crashed["crash_text"].get<std::string>().size(), 8000u);
    EXPECT_TRUE(crashed["crash"].is_null());
    reports::session::finish();
}

TEST_F(SessionFolder, CrashRecordCutsTheMessageTo500Characters) {
    reports::session::start(std::nullopt, std::nullopt);
    reports::session::try_record_crash("desktop/x.cpp:9", std::string(600, 'm'));
    auto mine = nlohmann::json::parse(read(sessions / fmt::format("{}.json", ::getpid())));
    EXPECT_EQ(mine["report"]["crash"]["module"], "desktop/x.cpp:9");
    EXPECT_EQ(mine["report"]["crash"]["message"].get<std::string>().size(), 500u);
    EXPECT_TRUE(mine["report"]["crash"]["code"].is_null());
    reports::session::finish();
}

TEST(Reports, WithoutAHomeNothingIsWritten) {
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("HOME");
    EXPECT_FALSE(reports::folder());
    reports::session::start(std::nullopt, std::nullopt);
    reports::session::finish();
}

// ---- start-up notes

TEST(Startup, PlayTimeValues) {
    EXPECT_EQ(startup::parse_play_time("1700000000000"), 1700000000000u);
    EXPECT_EQ(startup::parse_play_time("+42"), 42u);
    for (auto bad : {"", "+", "-5", "12a4", "18446744073709551616", " 1"})
        EXPECT_FALSE(startup::parse_play_time(bad)) << bad;
    EXPECT_EQ(startup::play_pressed_before(1000, std::chrono::milliseconds(2200)), std::chrono::milliseconds(1200));
    EXPECT_FALSE(startup::play_pressed_before(3000, std::chrono::milliseconds(2200)));
}

TEST(Startup, SummaryListsNotedMilestonesOnceInOrder) {
    Startup s;
    using M = Startup::Milestone;
    s.note_at(M::MovieLoaded, std::chrono::milliseconds(900));
    s.note_at(M::GraphicsReady, std::chrono::milliseconds(480));
    s.note_at(M::MovieLoaded, std::chrono::milliseconds(5000));  // the first time stays
    s.note_at(M::FirstFrame, std::chrono::milliseconds(1320));
    EXPECT_EQ(s.summary(std::chrono::milliseconds(1200)),
              "Startup, since the process started, Play pressed 1.20 s before it started: graphics ready at 0.48 s, "
              "movie loaded at 0.90 s, first frame at 1.32 s");
    EXPECT_EQ(Startup{}.summary(std::nullopt), "Startup, since the process started: ");
}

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
    std::vector<DisplayBox> two{{0, 0, 2560, 1600, 1}, {2560, 0, 2560, 1600, 1}};
    EXPECT_EQ(largest_inner_size(two), (Size{5120, 1600}));
    std::vector<DisplayBox> left{{0, 0, 1440, 900, 2}, {-1920, 0, 1920, 1080, 1}};
    EXPECT_EQ(largest_inner_size(left), (Size{4800, 1800}));
    std::vector<DisplayBox> away{{100, 100, 800, 600, 1}};  // the box includes the origin
    EXPECT_EQ(largest_inner_size(away), (Size{900, 700}));
    EXPECT_EQ(largest_inner_size(std::vector<DisplayBox>{}), (Size{32767, 32767}));
    std::vector<DisplayBox> tiny{{0, 0, 32, 900, 1}};
    EXPECT_EQ(largest_inner_size(tiny), (Size{32767, 32767}));
}

TEST(Screen, FrameIntervalAndRounding) {
    EXPECT_EQ(frame_interval(std::nullopt), std::chrono::nanoseconds(16'666'666));
    EXPECT_EQ(frame_interval(0u), std::chrono::nanoseconds(16'666'666));
    EXPECT_EQ(frame_interval(60000u), std::chrono::nanoseconds(16'666'666));
    EXPECT_EQ(frame_interval(120000u), std::chrono::nanoseconds(8'333'333));
    EXPECT_EQ(round_u32(2.5), 3u);
    EXPECT_EQ(round_u32(-4.0), 0u);
    EXPECT_EQ(round_u32(1e20), UINT32_MAX);
    EXPECT_EQ(round_i32(-2.5), -3);
}

TEST(Screen, PerfLogInterval) {
    EXPECT_EQ(perf_log_interval(" 2.5 ")->count(), 2.5);
    for (auto off : {"0", "-1", "abc", "", "inf", "1e30", "nan"}) EXPECT_FALSE(perf_log_interval(off)) << off;
    EXPECT_FALSE(perf_log_interval(nullptr));
}

// ---- async runtime

TEST(Runtime, RunsPostedWorkAndShutsDownWithoutWaitingForIt) {
    auto rt = AsyncRuntime::build(2);
    ASSERT_TRUE(rt);
    EXPECT_EQ(rt->workers(), 2u);
    std::promise<void> ran;
    asio::post(rt->io(), [&] { ran.set_value(); });
    EXPECT_EQ(ran.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    asio::post(rt->io(), [released] { released.wait(); });
    auto start = std::chrono::steady_clock::now();
    rt->shutdown_background();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    release.set_value();
}

// ---- user events

TEST(Events, TwentyKinds) {
    EXPECT_EQ(to_string(VindleEventKind::ExportBundle), "ExportBundle");
    EXPECT_EQ(static_cast<size_t>(VindleEventKind::ExportBundle) + 1, VINDLE_EVENT_KIND_COUNT);
}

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
    EXPECT_TRUE(proxy.send(VindleEvent(VindleEventKind::CloseMovie)));
    EXPECT_EQ(wakes, 2);

    bool cancelled = false;
    EventTask task{7, [] {}, [&] { cancelled = true; }};
    EXPECT_TRUE(proxy.send(VindleEvent::run_task(task)));
    queue->close();  // what was queued is dropped: the task is cancelled
    EXPECT_TRUE(cancelled);
    cancelled = false;
    EXPECT_FALSE(proxy.send(VindleEvent::run_task(task)));
    EXPECT_TRUE(cancelled);
}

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
    for (auto ok : {"https://example.org/a?b", "http://example.org", "mailto:a@example.org", "HTTPS://example.org"})
        EXPECT_TRUE(util::is_openable_url(ok)) << ok;
    for (auto bad : {"file:///etc/passwd", "javascript:alert(1)", "steam://run/1", "smb://host/share", "-h",
                     "--help", "", "vindle:x", "/etc/passwd"})
        EXPECT_FALSE(util::is_openable_url(bad)) << bad;
}

TEST(Icon, EmbeddedIconDecodes) {
    auto image = icon::decode_icon();
    EXPECT_EQ(image.width, 64);
    EXPECT_EQ(image.height, 64);
    EXPECT_EQ(image.rgba.size(), 64u * 64 * 4);
}

// ---- crash texts

TEST(Crash, Texts) {
    EXPECT_EQ(crash::system_text("Debian 12", 0, "EPYC", ""), "Debian 12, 0 MB of memory, CPU EPYC");
    EXPECT_EQ(crash::system_text("Debian 12", (16ull << 30) + 12345, "EPYC", "8 threads"),
              "Debian 12, 16384 MB of memory, CPU EPYC (8 threads)");
    EXPECT_TRUE(crash::version().starts_with("3.5.0 ("));
    EXPECT_EQ(crash::version().size(), 6 + 40 + 2);
    EXPECT_EQ(crash::tracker_url().substr(0, 8), "https://");
    EXPECT_TRUE(crash::tracker_url().ends_with("/tracker/category?appID=6"));
}

TEST(Crash, BoxTextNamesTheLogOnceItIsKnown) {
    std::string before = crash::box_text("Kelmo Games Launcher has crashed.\n\nboom");
    EXPECT_EQ(before,
              "Kelmo Games Launcher has crashed.\n\nboom\n\nPlease report this, with the log, so that we can fix it. "
              "Thank you!\nPressing Yes will open the bug tracker in a browser window.");
    TempDir dir;
    std::vector<LogNote> notes;
    ASSERT_TRUE(prepare_log_path(dir.path, dir.path, FilenamePattern::SingleFile, notes));
    EXPECT_NE(crash::box_text("m").find("m\n\nThe log is in:\n" + (dir.path / "log" / "vindle.log").string() + "\n\nPlease"),
              std::string::npos);
}

// ---- OpenH264

TEST(OpenH264, PreloadIsWaitedForAndLoadsOnce) {
    std::atomic<int> loads{0};
    openh264::set_loader_for_tests([&](const fs::path&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ++loads;
        return openh264::Loaded{std::nullopt, "no network"};
    });
    openh264::preload("/nonexistent/video");
    openh264::preload("/nonexistent/video");
    const auto& first = openh264::get("/nonexistent/video");
    EXPECT_EQ(first.error, "no network");
    const auto& again = openh264::get("/nonexistent/video");
    EXPECT_EQ(&first, &again);
    openh264::preload("/nonexistent/video");
    EXPECT_EQ(loads.load(), 1);
}

TEST(OpenH264, WithoutPreloadGetLoadsDirectly) {
    int loads = 0;
    openh264::set_loader_for_tests([&](const fs::path& folder) {
        ++loads;
        return openh264::Loaded{std::nullopt, "from " + folder.string()};
    });
    EXPECT_EQ(openh264::get("/v").error, "from /v");
    EXPECT_EQ(openh264::get("/w").error, "from /v");
    EXPECT_EQ(loads, 1);
}

}  // namespace
