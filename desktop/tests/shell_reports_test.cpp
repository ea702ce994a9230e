// Report sessions of the desktop shell: file names, game ids, session folders
// and crash records.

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
#include "desktop/reports/redact.hpp"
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

// ---- report sessions

TEST(Reports, SafeFileNames) {
    // Only plain names of letters, digits, "-" and "_" name a file of a game.
    for (auto good : {"kelmo-racer", "bcst", "A_1", "unknown"})
        EXPECT_TRUE(reports::session::safe_game_name(good)) << good;
    // The last name holds a UTF-8 letter outside ASCII, so "letters" means the ASCII ones. The
    // empty name is refused as well, as it would leave a file with nothing but an ending.
    for (auto bad : {"../../etc/passwd", "..", ".hidden", "a/b\\c", "tab\there", "", "caf\xC3\xA9"})
        EXPECT_FALSE(reports::session::safe_game_name(bad)) << bad;
    // The longest accepted name is 100 characters.
    EXPECT_TRUE(reports::session::safe_game_name(std::string(100, 'a')));
    EXPECT_FALSE(reports::session::safe_game_name(std::string(101, 'a')));
}

// The launcher's variable wins over the movie's address. It is cleared before and after the test
// because the environment is shared by the whole process.
TEST(Reports, GameIdComesFromTheLauncherOrTheMovie) {
    ::unsetenv("VINDLE_LAUNCHER_GAME");
    // The id is taken from the host, not from the file name "space" or the query.
    EXPECT_EQ(reports::game_id(std::string("https://space.example.org/games/space.swf?x=1")), "example");
    // The fallback id is itself a safe file name, as the test above checks, so a report without a
    // game can still be stored under it.
    EXPECT_EQ(reports::game_id(std::nullopt), "unknown");
    ::setenv("VINDLE_LAUNCHER_GAME", "../evil/game", 1);
    // Characters that are not allowed are dropped, not replaced: "../evil/game" loses its dots and
    // slashes and becomes "evilgame", which can't lead out of the folder.
    EXPECT_EQ(reports::game_id(std::string("file:///games/space.swf")), "evilgame");
    ::unsetenv("VINDLE_LAUNCHER_GAME");
}

// Process ids are digits only and must fit 32 bits: 4294967295 is the largest, and one more is
// refused, not wrapped. A wrapped value could name the session of some other process.
TEST(Reports, SessionFileStems) {
    EXPECT_EQ(reports::session::parse_pid("123"), 123u);
    EXPECT_EQ(reports::session::parse_pid("4294967295"), 4294967295u);
    for (auto bad : {"4294967296", "abc", "", "+", "+7", "-1", "12a"})
        EXPECT_FALSE(reports::session::parse_pid(bad)) << bad;
}

// Each test gets its own home, with the data and cache folders pointed into it, so no real reports
// are touched. The environment must be set before start_session runs, as the folders are found
// through it.
struct SessionFolder : ::testing::Test {
    TempDir home;
    fs::path reports, sessions;
    void SetUp() override {
        ::setenv("XDG_DATA_HOME", home.path.c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (home.path / "cache").c_str(), 1);
        ::unsetenv("VINDLE_LAUNCHER_GAME");
        reports = home.path / "vindle" / "reports";
        sessions = reports / "sessions";
        // The folder is made here so that a test can plant sessions before start_session looks for
        // them.
        fs::create_directories(sessions);
    }
    // Leaves what a process that died without finish() leaves: a record and a lock file that
    // nobody holds. The lock file's existence says nothing about life; a held flock does.
    void gone(uint32_t pid, const reports::session::Record& record) {
        write(sessions / fmt::format("{}.lock", pid), "");
        write(sessions / fmt::format("{}.json", pid), *reports::session::to_json(record));
    }
    static reports::session::Record record(const std::string& game,
                                           std::optional<reports::Crash> crash = {}) {
        reports::session::Record r;
        r.report =
            reports::Report::make(game, "3.5.0", std::string(40, '0'), std::chrono::system_clock::now());
        r.report.crash = std::move(crash);
        // A start time close to the epoch makes a crash text written during a test newer than the
        // session, so it counts as belonging to it.
        r.started = 1000;
        return r;
    }
};

// start_session first sweeps the sessions of ended processes, then opens its own. A swept session
// leaves a marker for its game when a crash is known, and its two files go away in either case.
TEST_F(SessionFolder, GoneSessionsBecomeMarkersAndLiveOnesStay) {
    gone(111, record("with-crash", reports::Crash{std::nullopt, "a.cpp:1", "boom"}));
    gone(112, record("no-crash"));
    // An unreadable record can't become a marker, but it is still removed, or it would be met
    // again at every start.
    write(sessions / "113.json", "{not json");
    write(sessions / "113.lock", "");
    // A live peer: its lock is held through another open file description.
    write(sessions / "123.lock", "");
    write(sessions / "123.json", *reports::session::to_json(record("alive")));
    // flock locks belong to the open file description, not to the process. The sweep opens the
    // file anew and so meets this lock as if another process held it.
    int held = ::open((sessions / "123.lock").c_str(), O_WRONLY);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    // The sweep goes by lock files named with a valid id. These have no number, another ending, a
    // number past 32 bits, or a record without a lock, and all must stay.
    for (auto name : {"abc.lock", "124.lck", "4294967296.lock", "125.json"}) write(sessions / name, "");

    reports::start_session(std::string("https://movie.wyvernsong.com/m/movie.swf"), fs::path("/tmp/x.log"));

    auto marker = reports::session::crashed_path(reports, "with-crash");
    ASSERT_TRUE(fs::exists(marker));
    auto crashed = reports::session::crashed_from_json(read(marker));
    ASSERT_TRUE(crashed);
    EXPECT_EQ(crashed->crash->message, "boom");
    // No crash text file exists in this fresh cache folder, so the marker carries the recorded
    // crash alone.
    EXPECT_FALSE(crashed->crash_text);
    EXPECT_GT(crashed->kept, 0u);
    EXPECT_FALSE(fs::exists(reports::session::crashed_path(reports, "no-crash")));
    for (auto name : {"111.lock", "111.json", "112.lock", "112.json", "113.lock", "113.json"})
        EXPECT_FALSE(fs::exists(sessions / name)) << name;
    for (auto name : {"123.lock", "123.json", "abc.lock", "124.lck", "4294967296.lock", "125.json"})
        EXPECT_TRUE(fs::exists(sessions / name)) << name;
    ::close(held);

    // This process's session: its lock is held, its record names the log.
    uint32_t self = static_cast<uint32_t>(::getpid());
    auto mine = reports::session::record_from_json(read(sessions / fmt::format("{}.json", self)));
    ASSERT_TRUE(mine);
    EXPECT_EQ(mine->log, "/tmp/x.log");
    EXPECT_EQ(mine->report.game, "wvsg");
    EXPECT_EQ(mine->report.game_url, "https://movie.wyvernsong.com/m/movie.swf");
    // The probe is a new open file description, so flock fails while the session holds its lock.
    // LOCK_NB makes it return at once instead of waiting for ever.
    int probe = ::open((sessions / fmt::format("{}.lock", self)).c_str(), O_RDONLY);
    EXPECT_NE(::flock(probe, LOCK_EX | LOCK_NB), 0);
    ::close(probe);

    // Finishing keeps the record under last/, named by the game, and removes the session's pair of
    // files, so the next start has no ended session to sweep.
    reports::session::finish();
    EXPECT_FALSE(fs::exists(sessions / fmt::format("{}.json", self)));
    EXPECT_FALSE(fs::exists(sessions / fmt::format("{}.lock", self)));
    auto last = reports::session::record_from_json(read(reports / "last" / "wvsg.json"));
    ASSERT_TRUE(last);
    EXPECT_EQ(last->log, "/tmp/x.log");
}

// The planted record has no crash of its own; the text file alone is enough for a marker.
TEST_F(SessionFolder, CrashTextSinceTheStartIsKeptCutTo4000Characters) {
    gone(200, record("texty"));
    std::string text;
    for (int i = 0; i < 5000; ++i) text += "\xC3\xA9";  // 5000 two-byte characters
    fs::create_directories(home.path / "cache" / "vindle" / "log");
    write(*reports::crash_file(), text);
    reports::start_session(std::nullopt, std::nullopt);
    auto crashed =
        reports::session::crashed_from_json(read(reports::session::crashed_path(reports, "texty")));
    ASSERT_TRUE(crashed);
    // The cut counts characters, not bytes: of 5000 characters in 10000 bytes, 4000 remain, which
    // is 8000 bytes. A cut by bytes could split a character and leave invalid UTF-8.
    EXPECT_EQ(crashed->crash_text->size(), 8000u);
    EXPECT_FALSE(crashed->crash);
    reports::session::finish();
}

// The crash goes into this process's own session record and is read back before finish(), since a
// process that crashes does not get that far.
TEST_F(SessionFolder, CrashRecordCutsTheMessageTo500Characters) {
    reports::start_session(std::nullopt, std::nullopt);
    reports::session::try_record_crash("desktop/x.cpp:9", std::string(600, 'm'));
    auto mine = reports::session::record_from_json(read(sessions / fmt::format("{}.json", ::getpid())));
    ASSERT_TRUE(mine);
    EXPECT_EQ(mine->report.crash->module, "desktop/x.cpp:9");
    // The 600 characters given are cut to 500, while the place of the crash is kept whole.
    EXPECT_EQ(mine->report.crash->message->size(), 500u);
    EXPECT_FALSE(mine->report.crash->code);
    reports::session::finish();
}

TEST(Reports, WithoutAHomeNothingIsWritten) {
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("HOME");
    // Without the variables the home may still come from the password database. The test can't
    // take that away, so it is skipped there.
    if (reports::home_directory()) GTEST_SKIP() << "the password database names a home";
    EXPECT_FALSE(reports::folder());
    // With no folder to write to, starting and finishing a session must both do nothing and not
    // fail, since the shell has to run without reports.
    reports::start_session(std::nullopt, std::nullopt);
    reports::session::finish();
}

}  // namespace
