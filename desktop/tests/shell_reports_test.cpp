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
#include "desktop/diagnostics/report_session.hpp"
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
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"kelmo-racer", "kelmo-racer"},
        {"../../etc/passwd", "___.._etc_passwd"},
        {"..", "__"},
        {".hidden", "_hidden"},
        {"a/b\\c", "a_b_c"},
        {"tab\there\n", "tab_here_"},
        {"", "unknown"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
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
    for (auto bad : {"4294967296", "abc", "", "+", "-1", "12a"})
        EXPECT_FALSE(reports::session::parse_pid(bad)) << bad;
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

}  // namespace
