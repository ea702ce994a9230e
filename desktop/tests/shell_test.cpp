// Start-up pieces of the desktop shell: log files and the engine cache (report
// sessions are in shell_reports_test.cpp, the rest in shell_loop_test.cpp).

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

#include "base/log.hpp"
#include "desktop/diagnostics/crash.hpp"
#include "desktop/diagnostics/log_files.hpp"
#include "desktop/reports/desktop_reports.hpp"
#include "desktop/shell/engine_cache.hpp"
#include "desktop/shell/events.hpp"
#include "desktop/shell/open_url.hpp"
#include "desktop/shell/openh264_preload.hpp"
#include "desktop/shell/startup.hpp"
#include "desktop/tests/shell_test_util.hpp"
#include "desktop/window/screen.hpp"

namespace fs = std::filesystem;
using namespace vindle::desktop;

namespace {

using namespace vindle::desktop::testing;

// ---- log files

TEST(LogFiles, FileNames) {
    // The time is written in UTC, so the result does not depend on the machine's time zone:
    // 1793385199 is 302 days, 18 h 33 min 19 s after the start of 2026.
    EXPECT_EQ(log_file_name(FilenamePattern::WithTimestamp, 1793385199), "vindle_2026-10-30_18-33-19.log");
    // The single-file pattern ignores the time, so each start uses the same name.
    EXPECT_EQ(log_file_name(FilenamePattern::SingleFile, 1793385199), "vindle.log");
}

// Lines through a CappedFile of a small cap; returns the file's text.
std::string capped(uint64_t cap, std::initializer_list<std::string_view> lines) {
    vindle::desktop::testing::TempDir dir;
    fs::path p = dir.path / "x.log";
    {
        // The inner block ends the CappedFile before the text is read back, and the text is read
        // before the temporary folder goes away.
        CappedFile file(::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), cap);
        for (auto l : lines) file.write_line(l);
    }
    return read(p);
}

// The cap decides when to stop, not the largest size. With a cap of 7, the first line takes 5
// bytes and leaves 2; the second still goes in whole, so 10 bytes precede the notice and the third
// line is lost.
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

// The notice is written on top of the cap, so a full log is longer than its cap by at least these
// 49 bytes.
TEST(LogFiles, NoticeIsFortyNineBytes) { EXPECT_EQ(CappedFile::NOTICE.size(), 49u); }

// The sink is held back so that the queue of 3 must overflow. What is declared before the writer
// outlives its thread, which uses all of it.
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
        // How many lines fit depends on whether the thread has already taken "1", so the loop
        // pushes until one is refused. 200 rounds of 5 ms bound it to about a second.
        for (int i = 0; i < 200 && writer.dropped() == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            // Stopping at the first refusal means the lost line is the last one pushed, so the
            // accepted numbers have no gap.
            if (writer.push(std::to_string(i + 2)) == false) break;
        }
        EXPECT_GE(writer.dropped(), 1u);
        {
            // The flag changes under the mutex, so the waiting thread can't miss the wake between
            // its check and its sleep.
            std::lock_guard lock(m);
            release = true;
        }
        cv.notify_all();
        // finish() gives the thread up to two seconds to write what is queued. It has to follow
        // the release, as the sink would otherwise still block.
        writer.finish(std::chrono::milliseconds(2000));
        EXPECT_FALSE(writer.push("late"));
    }
    ASSERT_GE(out.size(), 2u);
    // Lines count from 1 and none is missing in between, so position i must hold i + 1. This fails
    // on a reordering as well as on a lost line.
    for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], std::to_string(i + 1));
}

// The ending is matched exactly, with its case, and at the end of the name: "a.LOG" and
// "a.log.old" stay. A folder with a fitting name moves like a file, which makes three moves.
TEST(LogFiles, MigrationMovesOnlyDotLogNames) {
    vindle::desktop::testing::TempDir dir;
    fs::path config = dir.path / "config", logs = dir.path / "cache" / "log";
    // Each file holds its own name, so the check of the content below shows that the right file
    // arrived.
    for (auto name : {"a.log", "b.log", "a.LOG", "a.log.old", "preferences.toml"}) write(config / name, name);
    fs::create_directories(config / "d.log");
    fs::create_directories(logs);
    std::vector<LogNote> notes;
    ASSERT_TRUE(migrate_logs(config, logs, notes));
    for (auto name : {"a.log", "b.log", "d.log"}) {
        EXPECT_TRUE(fs::exists(logs / name)) << name;
        EXPECT_FALSE(fs::exists(config / name)) << name;
    }
    for (auto name : {"a.LOG", "a.log.old", "preferences.toml"})
        EXPECT_TRUE(fs::exists(config / name)) << name;
    EXPECT_EQ(read(logs / "a.log"), "a.log");
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes[0].text, "Migrating logs from config directory to log directory");
    int moves = 0;
    // The comparison adds 1 for each note about a moved file.
    for (const auto& n : notes) moves += n.text.starts_with("Moving log file ");
    EXPECT_EQ(moves, 3);
}

// A failed migration is a warning note and not an error: the log folder is still made, the path is
// returned, and log_path() gives the same path afterwards.
TEST(LogFiles, MigrationOfAMissingFolderFailsAndStartGoesOn) {
    vindle::desktop::testing::TempDir dir;
    std::vector<LogNote> notes;
    auto path =
        prepare_log_path(dir.path / "missing", dir.path / "cache", FilenamePattern::SingleFile, notes);
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, dir.path / "cache" / "log" / "vindle.log");
    EXPECT_TRUE(fs::is_directory(dir.path / "cache" / "log"));
    EXPECT_EQ(log_path(), *path);
    bool warned = false;
    for (const auto& n : notes)
        warned |= n.level == spdlog::level::warn && n.text.starts_with("Failed to migrate logs: ");
    EXPECT_TRUE(warned);
}

// A plain file stands where the cache folder should be, so the log folder below it can't be made.
// Unlike a failed migration, this leaves nowhere to log, and the error is returned.
TEST(LogFiles, LogFolderThatCannotBeMadeFailsTheStart) {
    vindle::desktop::testing::TempDir dir;
    write(dir.path / "file", "x");
    std::vector<LogNote> notes;
    auto path = prepare_log_path(dir.path, dir.path / "file", FilenamePattern::SingleFile, notes);
    ASSERT_FALSE(path);
    EXPECT_EQ(path.error(), std::errc::not_a_directory);
}

TEST(LogFiles, ColourUnlessNoColorHasAValue) {
    EXPECT_TRUE(stdout_colour(nullptr));
    // An empty NO_COLOR counts as unset, as that convention has it.
    EXPECT_TRUE(stdout_colour(""));
    EXPECT_FALSE(stdout_colour("1"));
}

TEST(LogFiles, FloodPastTheCapLeavesCapLastLineAndNotice) {
    vindle::desktop::testing::TempDir dir;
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
        // At most 2000 bursts of 1000 lines are written. Each line has more than 180 bytes, so the
        // loop offers at least 360 MB before it gives up.
        for (int i = 0; i < 1000; ++i) log->info("{} {}", burst * 1000 + i, filler);
        // The pause lets the writing thread empty its queue; without it most of each burst could
        // be dropped and the file would grow slowly.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::error_code ec;
        if (burst % 10 == 9 && fs::file_size(p, ec) >= CappedFile::CAP) break;
    }
    // The sinks are taken away before the writer is finished, so no later line goes to a finished
    // writer. The file is read only after finish() has let the queue drain.
    vindle::set_log_sinks({});
    guards->finish();
    std::string text = read(p);
    ASSERT_TRUE(text.ends_with(CappedFile::NOTICE));
    std::string body = text.substr(0, text.size() - CappedFile::NOTICE.size());
    ASSERT_TRUE(body.ends_with(filler + "\n"));
    // The search starts before the final line end and so finds the one that closes the line
    // before; one further is the start of the last line.
    size_t last_start = body.rfind('\n', body.size() - 2) + 1;
    // The last line began below the cap and ended at or past it, so it is the crossing line, kept
    // whole.
    EXPECT_LT(last_start, CappedFile::CAP);
    EXPECT_GE(body.size(), CappedFile::CAP);
    EXPECT_EQ(text.find('\x1b'), std::string::npos);
    // The first line meets an empty queue and so must be in the file, whatever later bursts lose.
    EXPECT_NE(body.find(" info vindle_desktop::flood: 0 x"), std::string::npos);
}

// ---- engine cache

TEST(EngineCache, FirstStartCreatesFolderAndVersion) {
    // The cache folder does not exist yet. With no version file the old version reads as
    // "unknown", which differs from the new one, so a result is returned although nothing had to
    // be removed.
    vindle::desktop::testing::TempDir dir;
    auto wiped = check_engine_cache(dir.path / "cache", "3.5.0 (abc)");
    ASSERT_TRUE(wiped);
    EXPECT_EQ(wiped->line(),
              "Cleared the engine cache for a new version (unknown -> 3.5.0 (abc)): nothing was there");
    EXPECT_TRUE(wiped->errors.empty());
    EXPECT_EQ(read(dir.path / "cache" / "engine-version"), "3.5.0 (abc)");
}

// The stored text is trimmed before it is compared. Otherwise a line end added by an editor would
// make the versions differ and clear the cache.
TEST(EngineCache, SameVersionWithLineEndIsNoWipe) {
    vindle::desktop::testing::TempDir dir;
    write(dir.path / "engine-version", "  3.5.0 (abc) \n");
    write(dir.path / "pipelines" / "cache.bin", "x");
    EXPECT_FALSE(check_engine_cache(dir.path, "3.5.0 (abc)"));
    EXPECT_TRUE(fs::exists(dir.path / "pipelines" / "cache.bin"));
}

TEST(EngineCache, OtherVersionRemovesPipelines) {
    vindle::desktop::testing::TempDir dir;
    write(dir.path / "engine-version", "3.4.0 (old)");
    write(dir.path / "pipelines" / "sub" / "cache.bin", "x");
    // Only the pipelines depend on the version here; the rest of the cache must survive the
    // change.
    write(dir.path / "http" / "index", "kept");
    auto wiped = check_engine_cache(dir.path, "3.5.0 (abc)");
    ASSERT_TRUE(wiped);
    EXPECT_EQ(wiped->line(),
              "Cleared the engine cache for a new version (3.4.0 (old) -> 3.5.0 (abc)): pipelines");
    EXPECT_FALSE(fs::exists(dir.path / "pipelines"));
    EXPECT_TRUE(fs::exists(dir.path / "http" / "index"));
    // The new version is stored after the wipe, so the next start finds a match and keeps its
    // pipelines.
    EXPECT_EQ(read(dir.path / "engine-version"), "3.5.0 (abc)");
}

// When the pipelines folder is itself a link, the link goes and the folder it points to keeps its
// files.
TEST(EngineCache, PipelinesLinkIsRemovedWithoutFollowingIt) {
    vindle::desktop::testing::TempDir dir;
    write(dir.path / "elsewhere" / "precious", "keep me");
    fs::create_directories(dir.path / "cache");
    fs::create_directory_symlink(dir.path / "elsewhere", dir.path / "cache" / "pipelines");
    auto wiped = check_engine_cache(dir.path / "cache", "v2");
    ASSERT_TRUE(wiped);
    EXPECT_EQ(wiped->removed, std::vector<std::string>{"pipelines"});
    // symlink_status looks at the link itself. A plain exists() follows it and would also report
    // false for a link left behind whose target had been deleted.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path / "cache" / "pipelines")));
    EXPECT_EQ(read(dir.path / "elsewhere" / "precious"), "keep me");
}

// The same rule holds deeper down: removing the tree must delete a link found in it, not descend
// through it.
TEST(EngineCache, LinkInsidePipelinesIsNotFollowed) {
    vindle::desktop::testing::TempDir dir;
    write(dir.path / "elsewhere" / "precious", "keep me");
    write(dir.path / "cache" / "pipelines" / "a", "x");
    fs::create_directory_symlink(dir.path / "elsewhere", dir.path / "cache" / "pipelines" / "link");
    ASSERT_TRUE(check_engine_cache(dir.path / "cache", "v2"));
    EXPECT_FALSE(fs::exists(dir.path / "cache" / "pipelines"));
    EXPECT_EQ(read(dir.path / "elsewhere" / "precious"), "keep me");
}

// A plain file in the path keeps the folder from being made, so the version can't be stored. That
// becomes an entry in errors and a part of the log line, and the start is not stopped.
TEST(EngineCache, UnwritableVersionIsAWarningLine) {
    vindle::desktop::testing::TempDir dir;
    write(dir.path / "file", "x");
    auto wiped = check_engine_cache(dir.path / "file" / "cache", "v2");
    ASSERT_TRUE(wiped);
    ASSERT_EQ(wiped->errors.size(), 1u);
    EXPECT_TRUE(wiped->errors[0].starts_with("engine-version: ")) << wiped->errors[0];
    EXPECT_NE(wiped->line().find("; couldn't remove engine-version: "), std::string::npos);
}

}  // namespace
