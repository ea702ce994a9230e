// The launcher's parts that need no window: its log, the single-instance lock
// and socket, the starting record, player command lines and player processes
// driven through a fake player.

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include <glib.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/testing/unprivileged.hpp"
#include "desktop/launcher/events.hpp"
#include "desktop/launcher/launcher.hpp"
#include "desktop/launcher/outside.hpp"
#include "desktop/launcher/play.hpp"
#include "desktop/launcher/players.hpp"
#include "desktop/launcher/reports.hpp"
#include "desktop/launcher/sign_in.hpp"
#include "desktop/launcher/single_instance.hpp"
#include "desktop/reports/session.hpp"
#include "desktop/reports/system.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace vindle::desktop::launcher;

namespace {

struct TempDir {
    fs::path path;
    TempDir() {
        char tmpl[] = "/tmp/vindle-launcher-test-XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Events a waiter posts, collected for the test.
struct Inbox {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<LauncherEvent> events;
    EventProxy proxy() {
        return EventProxy(std::make_shared<const EventProxy::Sink>([this](LauncherEvent e) {
            std::lock_guard lock(mutex);
            events.push_back(std::move(e));
            cv.notify_all();
        }));
    }
    bool wait_for_count(size_t n, std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, limit, [&] { return events.size() >= n; });
    }
    std::vector<LauncherEvent> copy() {
        std::lock_guard lock(mutex);
        return events;
    }
};

int connect_to(const fs::path& socket_path) {
    int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socket_path.c_str(), sizeof addr.sun_path - 1);
    if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

}  // namespace

TEST(LauncherLog, LineFormat) {
    EXPECT_EQ(log_line("Running", 1741064767, 812), "2025-03-04 05:06:07Z [812] Running\n");
    EXPECT_EQ(log_line("a\nb", 0, 1), "1970-01-01 00:00:00Z [1] a\nb\n");
}

TEST(LauncherLog, CapAndOwnerOnlyFile) {
    TempDir dir;
    ::setenv("XDG_CACHE_HOME", dir.path.c_str(), 1);
    const fs::path file = dir.path / "vindle" / "log" / "launcher.log";
    fs::create_directories(file.parent_path());
    { std::ofstream(file) << std::string(262144, 'x'); }
    ::chmod(file.c_str(), 0644);
    log("kept");
    EXPECT_GT(fs::file_size(file), 262144u);  // exactly at the limit: appended
    log("fresh");
    const std::string text = slurp(file);
    EXPECT_TRUE(text.ends_with(" fresh\n"));
    EXPECT_EQ(text.find('x'), std::string::npos) << "over the limit the file starts over";
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // A new file is made owner-only.
    fs::remove(file);
    log("new");
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ::unsetenv("XDG_CACHE_HOME");
}

TEST(LauncherFolder, RuntimeDirOwnerOnly) {
    TempDir dir;
    ::setenv("XDG_RUNTIME_DIR", dir.path.c_str(), 1);
    ::mkdir((dir.path / "vindle-launcher").c_str(), 0755);
    auto folder = launcher_folder();
    ASSERT_TRUE(folder);
    EXPECT_EQ(*folder, dir.path / "vindle-launcher");
    struct stat st {};
    ASSERT_EQ(::stat(folder->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ::unsetenv("XDG_RUNTIME_DIR");
}

TEST(SingleInstance, SecondLauncherTellsTheFirstToShow) {
    TempDir dir;
    auto first = single_instance::acquire(dir.path);
    ASSERT_EQ(first.outcome, single_instance::Outcome::held);
    std::atomic<int> shown{0};
    ASSERT_TRUE(first.instance->listen([&] { ++shown; }));
    struct stat st {};
    ASSERT_EQ(::stat((dir.path / "launcher.sock").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    auto second = single_instance::acquire(dir.path);
    EXPECT_EQ(second.outcome, single_instance::Outcome::another_runs);
    EXPECT_TRUE(second.told);
    for (int i = 0; i < 100 && shown == 0; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(shown, 1);
}

TEST(SingleInstance, StuckHolderStillLetsTheSecondGo) {
    TempDir dir;
    auto first = single_instance::acquire(dir.path);
    ASSERT_EQ(first.outcome, single_instance::Outcome::held);
    // No listener: the second gives up after its hand-over time.
    auto t0 = std::chrono::steady_clock::now();
    auto second = single_instance::acquire(dir.path, 300ms);
    EXPECT_EQ(second.outcome, single_instance::Outcome::another_runs);
    EXPECT_FALSE(second.told);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);
}

TEST(SingleInstance, LockFileIsCloseOnExec) {
    TempDir dir;
    auto first = single_instance::acquire(dir.path);
    ASSERT_EQ(first.outcome, single_instance::Outcome::held);
    // flock(1) in a child (through exec) must be able to tell the lock is held,
    // and a child that execs must not keep it: after a child runs, dropping ours frees it.
    const std::string lock = (dir.path / "launcher.lock").string();
    EXPECT_NE(std::system(("flock -n " + lock + " true").c_str()), 0);
    first.instance.reset();
    EXPECT_EQ(std::system(("flock -n " + lock + " true").c_str()), 0);
}

TEST(SingleInstance, MissingFolderIsUnavailable) {
    EXPECT_EQ(single_instance::acquire(std::nullopt).outcome, single_instance::Outcome::unavailable);
    EXPECT_EQ(single_instance::acquire(fs::path("/nonexistent/vindle")).outcome,
              single_instance::Outcome::unavailable);
}

TEST(SingleInstance, MessagesAndSilentClients) {
    EXPECT_TRUE(single_instance::is_show("show\n"));
    EXPECT_TRUE(single_instance::is_show("showx"));
    EXPECT_TRUE(single_instance::is_show("show"));
    EXPECT_FALSE(single_instance::is_show("sho"));
    EXPECT_FALSE(single_instance::is_show("SHOW\n"));

    TempDir dir;
    // A stale socket file from a killed launcher does not stop listening.
    {
        int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, (dir.path / "launcher.sock").c_str(), sizeof addr.sun_path - 1);
        ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ::close(s);
    }
    auto first = single_instance::acquire(dir.path);
    ASSERT_EQ(first.outcome, single_instance::Outcome::held);
    std::atomic<int> shown{0};
    ASSERT_TRUE(first.instance->listen([&] { ++shown; }));
    const fs::path sock = dir.path / "launcher.sock";

    // A silent client is dropped after a second; the next one is served.
    int silent = connect_to(sock);
    ASSERT_GE(silent, 0);
    int three = connect_to(sock);
    ASSERT_GE(three, 0);
    ASSERT_EQ(::send(three, "sho", 3, 0), 3);
    ::close(three);
    std::this_thread::sleep_for(1300ms);
    char c;
    EXPECT_EQ(::recv(silent, &c, 1, 0), 0) << "the listener closed the silent client";
    ::close(silent);
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(std::system(("printf show | socat - UNIX-CONNECT:" + sock.string()).c_str()), 0);
    for (int i = 0; i < 100 && shown == 0; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(shown, 1);
}

TEST(SingleInstance, ClientOfAnotherUserIgnored) {
    if (!vindle::testing::running_as_root())
        GTEST_SKIP() << "a client of another user needs root to run as one";
    TempDir dir;
    auto first = single_instance::acquire(dir.path);
    ASSERT_EQ(first.outcome, single_instance::Outcome::held);
    std::atomic<int> shown{0};
    ASSERT_TRUE(first.instance->listen([&] { ++shown; }));
    const fs::path sock = dir.path / "launcher.sock";
    // Open the way for the other user, so that only the peer check stands.
    ::chmod(dir.path.c_str(), 0755);
    ::chmod(sock.c_str(), 0666);
    vindle::testing::run_unprivileged([&] {
        int s = connect_to(sock);
        ASSERT_GE(s, 0);
        // The listener may close the connection of a foreign peer before the
        // line is written: the write then fails, and must not kill the child.
        (void)::send(s, "show\n", 5, MSG_NOSIGNAL);
        char c;
        ::recv(s, &c, 1, 0);  // until the listener closes it
        ::close(s);
    });
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(shown, 0);
    // Our own user is still served.
    int s = connect_to(sock);
    ASSERT_GE(s, 0);
    ASSERT_EQ(::send(s, "show\n", 5, 0), 5);
    ::close(s);
    for (int i = 0; i < 100 && shown == 0; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(shown, 1);
}

TEST(Starting, BeginEndAndDeadlines) {
    Starting s;
    auto t0 = std::chrono::steady_clock::now();
    auto a = s.begin("https://h/a", t0);
    ASSERT_TRUE(a);
    EXPECT_EQ(*a, 1u);
    EXPECT_FALSE(s.begin("https://h/a", t0 + 1s)) << "an equal URL is starting already";
    auto b = s.begin("https://h/b", t0 + 5s);
    EXPECT_EQ(*b, 2u);
    EXPECT_EQ(s.earliest_deadline(), t0 + 30s);
    EXPECT_TRUE(s.take_expired(t0 + 29s).empty());
    auto gone = s.take_expired(t0 + 30s);
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_EQ(gone[0].url, "https://h/a");
    EXPECT_EQ(s.end(*b), "https://h/b");
    EXPECT_FALSE(s.end(*b));
    EXPECT_EQ(*s.begin("https://h/a", t0 + 40s), 3u);
}

TEST(Starting, ExpiryOnTheLoopsClock) {
    // The loop asks `expire` before every event and when its timer runs out;
    // a given clock stands in for the 30 s wait.
    Starting s;
    const auto t0 = std::chrono::steady_clock::time_point(1000s);
    std::vector<std::string> ended;
    auto note = [&](const StartingGame& g) { ended.push_back(g.url); };
    EXPECT_EQ(s.expire(t0, note), std::nullopt) << "nothing starting: no timer";
    ASSERT_TRUE(s.begin("https://h/a", t0));
    ASSERT_TRUE(s.begin("https://h/b", t0 + 10s));
    EXPECT_EQ(s.expire(t0, note), 30'000ms);
    EXPECT_EQ(s.expire(t0 + 29'999'500us, note), 1ms) << "a part of a millisecond waits a whole one";
    EXPECT_TRUE(ended.empty());
    EXPECT_EQ(s.expire(t0 + 30s, note), 10'000ms) << "the next deadline is b's";
    EXPECT_EQ(ended, std::vector<std::string>{"https://h/a"});
    EXPECT_TRUE(s.begin("https://h/a", t0 + 30s)) << "an expired game can be started again";
    EXPECT_EQ(s.expire(t0 + 75s, note), std::nullopt);
    EXPECT_EQ(ended, (std::vector<std::string>{"https://h/a", "https://h/b", "https://h/a"}));
}

TEST(PlayerCommand, ArgumentsInOrder) {
    Player player{fs::path("/usr/bin/vindle"), {"--no-gui"}};
    PlayRequest req{Game{"https://games.example/play", std::string("Quest"), std::string("quest")},
                    std::string("CF_Authorization=tok"), std::chrono::system_clock::time_point(1234567ms)};
    PageMovies movies;
    movies.main.url = "https://h/g.swf?a=1&&b=x+y&=z";
    movies.main.flashvars = "c=%41";
    movies.companions.push_back({"https://h/logs/Game%20Log.swf", std::nullopt, std::nullopt});
    movies.companion_beside = true;
    auto cmd = player_command(player, req, movies, std::string("Quest"), fs::path("/run/s/1-1"),
                              {"PATH=/bin", "VINDLE_LAUNCHER_COOKIE=old", "VINDLE_LAUNCHER_GAME=stale"});
    std::vector<std::string> want{"/usr/bin/vindle",
                                  "https://h/g.swf?a=1&&b=x+y&=z",
                                  "--tcp-connections",
                                  "allow",
                                  "--title=Quest",
                                  "--companion=https://h/logs/Game%20Log.swf",
                                  "--companion-name=Game Log",
                                  "--companion-beside",
                                  "-Pa=1",
                                  "-Pb=x y",
                                  "-Pc=A",
                                  "--no-gui"};
    EXPECT_EQ(cmd.argv, want);
    for (const auto& a : cmd.argv) EXPECT_EQ(a.find("CF_Authorization"), std::string::npos) << a;
    std::vector<std::string> env{"PATH=/bin",
                                 "VINDLE_APP_ID=com.kelmo.GamesLauncher",
                                 "VINDLE_LAUNCHER_GAME=quest",
                                 "VINDLE_LAUNCHER_PLAY_TIME=1234567",
                                 "VINDLE_LAUNCHER_STARTING=/run/s/1-1",
                                 "VINDLE_LAUNCHER_COOKIE=CF_Authorization=tok; Path=/; Domain=games.example"};
    EXPECT_EQ(cmd.env, env);
}

TEST(PlayerCommand, CompanionNames) {
    struct Case {
        const char* url;
        const char* name;
    } cases[] = {
        {"https://h/logs/Game%20Log.swf", "Game Log"},
        {"https://h/logs/.swf", ".swf"},
        {"https://h/", "https://h/"},
        {"https://h/a%zz.swf", "a%zz"},
        {"https://h/b%FF.swf", "b\xEF\xBF\xBD"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(companion_name({c.url, std::nullopt, std::nullopt}), c.name) << c.url;
    EXPECT_EQ(companion_name({"https://h/x.swf", std::nullopt, std::string("Log")}), "Log");
}

TEST(PlayerCommand, NoTitleNoCompanionBesideWithoutCompanions) {
    Player player{fs::path("/p"), {}};
    PlayRequest req{Game{"https://h/g.swf", std::nullopt, std::nullopt}, std::nullopt, std::nullopt};
    PageMovies movies;
    movies.main.url = "https://h/g.swf";
    movies.companion_beside = true;
    auto cmd = player_command(player, req, movies, std::nullopt, std::nullopt, {});
    EXPECT_EQ(cmd.argv, (std::vector<std::string>{"/p", "https://h/g.swf", "--tcp-connections", "allow"}));
    EXPECT_EQ(cmd.env, (std::vector<std::string>{"VINDLE_APP_ID=com.kelmo.GamesLauncher"}));
}

TEST(IsMovie, UrlsAndTypes) {
    EXPECT_TRUE(is_movie("https://h/a.SWF?x=1", std::nullopt));
    EXPECT_TRUE(is_movie("https://h/a.spl#t", std::nullopt));
    EXPECT_FALSE(is_movie("https://h/a.html?f=x.swf", std::nullopt));
    EXPECT_FALSE(is_movie("?a.swf", std::nullopt));
    EXPECT_TRUE(is_movie("https://h/x", "Application/X-Shockwave-Flash"));
    EXPECT_FALSE(is_movie("https://h/x.swf", ""));
}

TEST(OpenOutside, WhatIsHandedToTheSystem) {
    EXPECT_EQ(outside_target("https://h/x"), "https://h/x");
    EXPECT_EQ(outside_target("mailto:x"), "mailto:x");
    EXPECT_EQ(outside_target("mailto:a@b?subject=Hi&attach=/etc/passwd&body=x&Attachment=~/.ssh/id&cc=c"),
              "mailto:a@b?subject=Hi&body=x&cc=c");
    EXPECT_FALSE(outside_target("file:///tmp/x"));
    EXPECT_FALSE(outside_target("ftp://h/x"));
    EXPECT_FALSE(outside_target("not a url"));
}

TEST(StartingFile, OwnerOnlyAndSwept) {
    TempDir dir;
    const fs::path folder = dir.path / "starting";
    fs::create_directories(folder);
    const fs::path old = folder / "1-1";
    std::ofstream(old).close();
    fs::last_write_time(old, fs::file_time_type::clock::now() - 120s);
    auto path = starting_file(7, folder);
    ASSERT_TRUE(path);
    EXPECT_EQ(path->filename(), fs::path(std::to_string(::getpid()) + "-7"));
    struct stat st {};
    ASSERT_EQ(::stat(path->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(fs::exists(old)) << "swept before the first starting file";
}

TEST(ExitStatus, Texts) {
    EXPECT_EQ(describe({false, 1, false}), "exit status: 1");
    EXPECT_EQ(describe({true, SIGSEGV, true}), "signal: 11 (SIGSEGV) (core dumped)");
    EXPECT_EQ(describe({true, SIGTERM, false}), "signal: 15 (SIGTERM)");
}

// The fake player under the real waiter and registry.
class FakePlayer : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("XDG_RUNTIME_DIR", runtime.path.c_str(), 1);
        ::setenv("XDG_DATA_HOME", runtime.path.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("FAKE_MODE");
        ::unsetenv("FAKE_ARG");
        ::unsetenv("FAKE_CODE");
        ::unsetenv("FAKE_OUT");
        ::unsetenv("XDG_RUNTIME_DIR");
        ::unsetenv("XDG_DATA_HOME");
        players::close_all(2s);
    }
    uint32_t start(const char* mode, const char* arg, std::optional<std::string> title = std::nullopt,
                   std::optional<std::string> cookie = std::nullopt) {
        ::setenv("FAKE_MODE", mode, 1);
        ::setenv("FAKE_ARG", arg, 1);
        Player player{fs::path(VINDLE_FAKE_PLAYER), {"--no-gui"}};
        PlayRequest req{Game{"https://games.example/g.swf", title, std::nullopt}, cookie,
                        std::chrono::system_clock::now()};
        PageMovies movies;
        movies.main.url = req.game.url;
        auto before = players::snapshot();
        auto r = start_player(player, req, movies, title, inbox.proxy(), ++id);
        EXPECT_TRUE(r.has_value()) << (r ? "" : r.error());
        auto after = players::snapshot();
        return after.empty() ? 0 : after.back();
    }
    TempDir runtime;
    Inbox inbox;
    uint64_t id = 100;
};

TEST_F(FakePlayer, ShownWindowEndsTheStartingWatch) {
    auto t0 = std::chrono::steady_clock::now();
    uint32_t pid = start("show", "1");
    ASSERT_NE(pid, 0u);
    ASSERT_TRUE(inbox.wait_for_count(1, 10s));
    auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(took, 900ms);
    EXPECT_LT(took, 3s);
    auto events = inbox.copy();
    EXPECT_EQ(events[0].kind, LauncherEvent::Kind::StartingEnded);
    EXPECT_EQ(events[0].id, id);
    EXPECT_TRUE(players::running(pid));
    fs::path folder = runtime.path / "vindle-launcher" / "starting";
    EXPECT_TRUE(fs::is_empty(folder));
}

TEST_F(FakePlayer, EarlyFailuresAreTold) {
    struct Case {
        const char* mode;
        const char* arg;
        std::optional<std::string> title;
        std::optional<std::string> message;
    } cases[] = {
        {"exit", "1", std::nullopt, "The game closed while starting (exit status: 1)."},
        {"exit", "70", std::nullopt, std::nullopt},
        {"segv", "", std::string("Quest"), "Quest closed while starting (signal: 11 (SIGSEGV))."},
    };
    for (const auto& c : cases) {
        inbox.events.clear();
        uint32_t pid = start(c.mode, c.arg, c.title);
        ASSERT_TRUE(inbox.wait_for_count(1, 10s)) << c.mode;
        if (c.message) {
            ASSERT_TRUE(inbox.wait_for_count(2, 10s)) << c.mode;
            auto events = inbox.copy();
            EXPECT_EQ(events[1].kind, LauncherEvent::Kind::Message);
            // A core file may or may not be written where the test runs.
            EXPECT_TRUE(events[1].text.starts_with(c.message->substr(0, c.message->size() - 2)))
                << events[1].text;
        } else {
            std::this_thread::sleep_for(300ms);
            EXPECT_EQ(inbox.copy().size(), 1u) << c.mode;
        }
        for (int i = 0; i < 100 && players::running(pid); ++i) std::this_thread::sleep_for(10ms);
        EXPECT_FALSE(players::running(pid)) << c.mode;
    }
}

TEST_F(FakePlayer, CookieInEnvironmentNeverInCommandLine) {
    const fs::path out = runtime.path / "seen";
    ::setenv("FAKE_OUT", out.c_str(), 1);
    ::setenv("VINDLE_LAUNCHER_STARTING", "/inherited/should/go", 1);
    uint32_t pid = start("env", "", std::string("G"), std::string("CF_Authorization=secret"));
    ::unsetenv("VINDLE_LAUNCHER_STARTING");
    ASSERT_NE(pid, 0u);
    for (int i = 0; i < 300 && !fs::exists(out.string() + ".env"); ++i) std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(100ms);
    const std::string cmdline = slurp(fs::path("/proc") / std::to_string(pid) / "cmdline");
    EXPECT_FALSE(cmdline.empty());
    EXPECT_EQ(cmdline.find("secret"), std::string::npos);
    const std::string env = slurp(out.string() + ".env");
    EXPECT_NE(env.find("VINDLE_LAUNCHER_COOKIE=CF_Authorization=secret; Path=/; Domain=games.example\n"),
              std::string::npos)
        << env;
    EXPECT_EQ(env.find("/inherited/should/go"), std::string::npos);
    EXPECT_NE(
        env.find("VINDLE_LAUNCHER_STARTING=" + (runtime.path / "vindle-launcher" / "starting").string()),
        std::string::npos);
}

TEST_F(FakePlayer, QuitKillsWhatIgnoresTerm) {
    uint32_t polite = start("show", "0");
    uint32_t stubborn = start("stubborn", "");
    ASSERT_NE(polite, 0u);
    ASSERT_NE(stubborn, 0u);
    std::this_thread::sleep_for(300ms);  // the trap is set
    auto t0 = std::chrono::steady_clock::now();
    players::close_all(1500ms);
    auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(took, 1400ms);
    for (int i = 0; i < 200 && (players::running(polite) || players::running(stubborn)); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(players::running(polite));
    EXPECT_FALSE(players::running(stubborn)) << "SIGKILL after the grace time";
}

TEST_F(FakePlayer, MissingExecutable) {
    Player player{std::nullopt, {}};
    PlayRequest req{Game{"https://h/g.swf", std::nullopt, std::nullopt}, std::nullopt, std::nullopt};
    PageMovies movies;
    movies.main.url = req.game.url;
    auto r = start_player(player, req, movies, std::nullopt, inbox.proxy(), 1);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Couldn't find Vindle.");
    Player broken{fs::path("/nonexistent/vindle"), {}};
    r = start_player(broken, req, movies, std::nullopt, inbox.proxy(), 2);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Couldn't start Vindle: No such file or directory");
    fs::path folder = runtime.path / "vindle-launcher" / "starting";
    EXPECT_TRUE(!fs::exists(folder) || fs::is_empty(folder)) << "no starting file left";
}

#include "desktop/launcher/protocol.hpp"

TEST(PageProtocol, Origins) {
    EXPECT_EQ(page_origin("https://www.kelmogames.com/gamelauncher"), "https://www.kelmogames.com");
    EXPECT_EQ(page_origin("https://h:8443/x"), "https://h:8443");
    EXPECT_EQ(page_origin("https://h:443/x"), "https://h");
    EXPECT_EQ(page_origin("http://127.0.0.1:8000/gamelauncher"), "http://127.0.0.1:8000");
    EXPECT_EQ(page_origin("http://localhost/x"), "http://localhost");
    EXPECT_EQ(page_origin("http://[::1]:9/x"), "http://[::1]:9");
    EXPECT_EQ(page_origin("http://games.example/x"), "") << "plain http only on loopback";
    EXPECT_EQ(page_origin("file:///tmp/x.html"), "");
    EXPECT_EQ(page_origin("not a url"), "");
}

TEST(PageProtocol, MessagesCountOnlyFromThePageWithTheToken) {
    const std::string origin = "http://127.0.0.1:8000", token = "abc123";
    EXPECT_EQ(accept_message(origin, token, "http://127.0.0.1:8000/gamelauncher?x", "abc123\nclear"),
              "clear");
    EXPECT_FALSE(accept_message(origin, token, "http://127.0.0.1:8001/other", "abc123\nclear"));
    EXPECT_FALSE(accept_message(origin, token, "http://127.0.0.1:8000/gamelauncher", "clear"));
    EXPECT_FALSE(accept_message(origin, token, "http://127.0.0.1:8000/gamelauncher", "abc12\nclear"));
    EXPECT_FALSE(accept_message("", "", "http://127.0.0.1:8000/", "\nclear"));
}

TEST(PageProtocol, MessageLines) {
    using K = LauncherEvent::Kind;
    auto play = interop_request("play\r\nhttps://h/g\n\n");
    ASSERT_TRUE(play);
    EXPECT_EQ(play->kind, K::Play);
    EXPECT_EQ(play->game.url, "https://h/g");
    EXPECT_FALSE(play->game.name);
    EXPECT_FALSE(play->game.key);
    auto full = interop_request("play\nhttps://h/g\nQuest\nquest");
    EXPECT_EQ(full->game.name, "Quest");
    EXPECT_EQ(full->game.key, "quest");
    EXPECT_FALSE(interop_request("play"));

    auto games = interop_request("games\na\tA game\nnotab\nb\t B ");
    ASSERT_TRUE(games);
    EXPECT_EQ(games->games,
              (std::vector<std::pair<std::string, std::string>>{{"a", "A game"}, {"b", " B "}}));
    EXPECT_TRUE(interop_request("games")->games.empty());

    EXPECT_EQ(interop_request("open\nmailto:x")->text, "mailto:x");
    EXPECT_FALSE(interop_request("open"));
    EXPECT_EQ(interop_request("clear")->kind, K::Clear);
    EXPECT_EQ(interop_request("smooth-motion\non")->flag, true);
    EXPECT_EQ(interop_request("auto-scale\noff")->flag, false);
    EXPECT_FALSE(interop_request("smooth-motion\nyes")->flag)
        << "a question: only the saved value comes back";
    EXPECT_FALSE(interop_request("smooth-motion")->flag);
    EXPECT_FALSE(interop_request("launch\nx"));

    std::string long_text(1500, 'd'), long_name(150, 'n');
    auto report = interop_request("report\n{\"game\":\"quest\",\"reason\":\"slow\",\"description\":\"" +
                                  long_text + "\",\"gamechar\":\"" + long_name + "\"}");
    ASSERT_TRUE(report);
    EXPECT_EQ(report->form.description.size(), 1000u);
    EXPECT_EQ(report->form.gamechar.size(), 100u);
    std::string accents;
    for (int i = 0; i < 1001; ++i) accents += "\xC3\xA9";
    auto wide =
        interop_request("report\n{\"game\":\"g\",\"reason\":\"other\",\"description\":\"" + accents + "\"}");
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->form.description.size(), 2000u) << "cut at 1000 characters, not bytes";
    EXPECT_FALSE(interop_request("report\n{\"game\":\"g\",\"reason\":\"bored\"}"));
    EXPECT_FALSE(interop_request("report\n{\"game\":1,\"reason\":\"slow\"}"));
    EXPECT_FALSE(interop_request("report\nnot json"));
    auto preview = interop_request("report-preview\n{\"game\":\"g\",\"reason\":\"r\"}");
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->form.reason, "r");
}

TEST(PageProtocol, Navigation) {
    struct Case {
        const char* url;
        Navigation want;
    } cases[] = {
        {"https://h/page", Navigation::allow},       {"http://h/page", Navigation::allow},
        {"data:text/html,hi", Navigation::allow},    {"blob:https://h/1", Navigation::allow},
        {"about:blank", Navigation::allow},          {"https://h/game.swf?x=1", Navigation::refuse},
        {"not a url", Navigation::refuse},           {"mailto:a@b", Navigation::open_outside},
        {"steam://run/1", Navigation::open_outside},
    };
    for (const auto& c : cases) EXPECT_EQ(navigation_decision(c.url), c.want) << c.url;
}

TEST(PageProtocol, ScriptPlaceholders) {
    EXPECT_EQ(game_urls_script(""), "{}");
    EXPECT_EQ(game_urls_script(" a = https://h/a ,b,c=x\"y"), "{\"a\": \"https://h/a\", \"c\": \"x\\\"y\"}");
    EXPECT_EQ(js_string("a\"b\\c\n"), "\"a\\\"b\\\\c\\n\"");
    std::string s = page_script({"http://127.0.0.1:1", "tok", true, false});
    EXPECT_NE(s.find("location.origin !== \"http://127.0.0.1:1\""), std::string::npos);
    EXPECT_NE(s.find("const TOKEN = \"tok\""), std::string::npos);
    EXPECT_NE(s.find("[\"wont_start\",\"Game won't start\"]"), std::string::npos);
    for (const char* name : {"LAUNCHER_ORIGIN", "LAUNCHER_TOKEN", "INTEROP_VERSION", "STARTING_TIMEOUT_MS",
                             "GAME_URLS", "SMOOTH_MOTION", "AUTO_SCALE", "REPORT_REASONS"})
        EXPECT_EQ(s.find(name), std::string::npos) << name;
    EXPECT_EQ(starting_script("https://h/g", std::nullopt, false),
              "window.vindleStarting?.(\"https://h/g\", null, false)");
}

TEST(PlayerPreferences, SmoothMotionAndAutoScaleKeepOtherKeys) {
    TempDir dir;
    ::setenv("XDG_CONFIG_HOME", dir.path.c_str(), 1);
    EXPECT_FALSE(smooth_motion());
    EXPECT_TRUE(auto_scale());
    fs::create_directories(dir.path / "vindle");
    std::ofstream(dir.path / "vindle" / "preferences.toml")
        << "# mine\nvolume = 0.5\nframe_interpolation = \"true\"\n";
    EXPECT_FALSE(smooth_motion()) << "a text is not a boolean";
    ASSERT_TRUE(set_smooth_motion(true));
    ASSERT_TRUE(set_auto_scale(false));
    EXPECT_TRUE(smooth_motion());
    EXPECT_FALSE(auto_scale());
    const std::string text = slurp(dir.path / "vindle" / "preferences.toml");
    EXPECT_NE(text.find("# mine"), std::string::npos) << text;
    EXPECT_NE(text.find("volume = 0.5"), std::string::npos) << text;
    ::unsetenv("XDG_CONFIG_HOME");
}

#include "desktop/launcher/find_movie.hpp"
#include "url/url.hpp"

namespace vindle::desktop::launcher {
inline std::ostream& operator<<(std::ostream& o, const EmbeddedMovie& m) {
    return o << "{" << m.url << ", " << m.flashvars.value_or("-") << ", " << m.name.value_or("-") << "}";
}
}  // namespace vindle::desktop::launcher

namespace {
struct MovieCase {
    const char* page;
    std::vector<EmbeddedMovie> want;
};
EmbeddedMovie M(const char* url, std::optional<std::string> fv = std::nullopt,
                std::optional<std::string> name = std::nullopt) {
    return {url, std::move(fv), std::move(name)};
}
}  // namespace

TEST(FindMovie, PageScan) {
    const MovieCase cases[] = {
        {"<embed src='game.swf' flashvars='a=1&amp;b=2' name=' Game '>",
         {M("https://h/d/game.swf", "a=1&b=2", "Game")}},
        {"<embed src='game.swf' flashvars=''>", {M("https://h/d/game.swf")}},
        {"<embed src='data.xml'>", {}},
        {"<embed src='loader.php' type='application/x-shockwave-flash'>", {M("https://h/d/loader.php")}},
        {"<object data='game.swf' type='application/x-shockwave-flash' id='g'><param name='FlashVars' "
         "value='x=1'></object>",
         {M("https://h/d/game.swf", "x=1", "g")}},
        {"<object type='application/x-shockwave-flash' data='loader.php'></object>", {}},
        // Unquoted values: a quoted movie file name anywhere in the page counts on its own.
        {"<object classid=x><param name=movie value=a.swf><embed src=b.swf name=e></object>",
         {M("https://h/d/a.swf", std::nullopt, "e")}},
        {"<object classid=x><param name=movie value=a.swf><embed src='b.swf' name=e></object>",
         {M("https://h/d/a.swf", std::nullopt, "e"), M("https://h/d/b.swf")}},
        {"<object><param name='movie' value='a.txt'><embed src='b.swf'></object>", {M("https://h/d/b.swf")}},
        {"<param name=movie value=a.swf>", {}},
        {"<object classid='c'><param name='movie' value='m.swf'><object type='application/x-shockwave-flash' "
         "data='m.swf'></object></object>",
         {M("https://h/d/m.swf")}},
        {"<script>so.addVariable('x', 'y'); swf = 'http:\\/\\/host\\/games\\/main.swf';</script>",
         {M("http://host/games/main.swf")}},
        {"<script>a = 'my game.swf'; b = '<x.swf';</script>", {}},
        {"<script>u = 'g.swf';</script><embed src='g.swf' name='E' flashvars='f=1'>",
         {M("https://h/d/g.swf", "f=1", "E")}},
        {"<embed src='/x/expressInstall.swf'><embed src='PLAYERPRODUCTINSTALL.SWF'><embed src='ok.swf'>",
         {M("https://h/d/ok.swf")}},
        {"<embed src='file:///x.swf'><embed src='javascript:x.swf'><embed src='//cdn/x.swf'>",
         {M("https://cdn/x.swf")}},
        {"<embed/src=x.swf>", {M("https://h/d/x.swf")}},
        {"<embed src='y.swf>", {M("https://h/d/y.swf")}},
        {"<title>Wyvernsong - Play</title><embed src='g.swf'><script>var t = '<title>Wyvernsong - Combat "
         "Diary</title>'; var l = 'log.swf';</script>",
         {M("https://h/d/g.swf"), M("https://h/d/log.swf", std::nullopt, "Combat Diary")}},
        {"<script>x='<title>Far</title>'; y='......................'; z='<title>Near</title>'; "
         "w='log.swf';</script>",
         {M("https://h/d/log.swf", std::nullopt, "Near")}},
    };
    for (const auto& c : cases) EXPECT_EQ(find_all(c.page, "https://h/d/page.html"), c.want) << c.page;
}

TEST(FindMovie, TitlesNamesAndReferences) {
    EXPECT_EQ(page_title("<TITLE> A &amp; B </TITLE>"), "A & B");
    EXPECT_FALSE(page_title("<title></title>"));
    EXPECT_EQ(page_title("<title>&#32;</title>"), " ");
    EXPECT_EQ(decode("&#x41;&#65;&#+65;&#-65;&#xD800;&#;"), "AA&#+65;&#-65;&#xD800;&#;");
    EXPECT_EQ(decode("&abcdefghijk;"), "&abcdefghijk;");
    EXPECT_EQ(decode("&amp;lt;"), "&lt;");
    EXPECT_EQ(without_shared_start("Wyvernsong - Combat Diary", std::string("Wyvernsong - Play")),
              "Combat Diary");
    EXPECT_EQ(without_shared_start("Wyvernsong - Play", std::string("Wyvernsong - Play")),
              "Wyvernsong - Play");
    EXPECT_EQ(without_shared_start("- -", std::string("x")), "- -");
    EXPECT_EQ(without_shared_start("A  B", std::nullopt), "A B");
}

TEST(Gateway, SignInRedirects) {
    auto game = *vindle::url::Url::parse("https://games.example/play");
    EXPECT_EQ(sign_in_url(game, 302, std::string("/cdn-cgi/access/login?redirect=x")),
              "https://games.example/cdn-cgi/access/login?redirect=x");
    EXPECT_TRUE(sign_in_url(game, 302, std::string("https://kelmo.cloudflareaccess.com/x")));
    EXPECT_FALSE(sign_in_url(game, 302, std::string("/cdn-cgi/access/logout")));
    EXPECT_FALSE(sign_in_url(game, 301, std::string("/other")));
    EXPECT_FALSE(sign_in_url(game, 200, std::string("/cdn-cgi/access/login")));
    EXPECT_FALSE(sign_in_url(game, 302, std::string("/cdn-cgi/access/login\x01")));
    EXPECT_TRUE(
        wyvernsong_loader_page(*vindle::url::Url::parse("https://play.wyvernsong.com/game/verly.asp?x=1")));
    EXPECT_TRUE(
        wyvernsong_loader_page(*vindle::url::Url::parse("https://play.wyvernsong.com/game/verly.asp#top")));
    EXPECT_FALSE(
        wyvernsong_loader_page(*vindle::url::Url::parse("http://play.wyvernsong.com/game/verly.asp")));
    EXPECT_FALSE(wyvernsong_loader_page(*vindle::url::Url::parse("https://other.example/game/verly.asp")));
}

TEST(SignIn, GameSiteOutsideTheGateway) {
    struct Case {
        const char* url;
        bool signed_in;
    };
    const Case cases[] = {
        {"https://games.example/play", true},      {"https://games.example/", true},
        {"https://games.example/cdn-cgi", true},   {"https://games.example/cdn-cgi?x=/cdn-cgi/", true},
        {"https://GAMES.example/play", true},      {"https://games.example/cdn-cgi/access/login", false},
        {"https://games.example/cdn-cgi/", false}, {"https://kelmo.cloudflareaccess.com/play", false},
        {"https://sub.games.example/play", false}, {"not a url", false},
        {"data:text/html,games.example", false},
    };
    for (const auto& c : cases) EXPECT_EQ(on_game_site("games.example", c.url), c.signed_in) << c.url;
}

TEST(SignIn, NavigationsItFollows) {
    for (const char* ok : {"https://a.example/x", "http://a.example/", "about:blank", "data:text/html,x",
                           "blob:https://a.example/1234"})
        EXPECT_TRUE(sign_in_may_navigate(ok)) << ok;
    for (const char* no : {"mailto:a@example.com", "itms-apps://apps.apple.com/app/id1", "file:///etc/passwd",
                           "javascript:alert(1)", "", "::"})
        EXPECT_FALSE(sign_in_may_navigate(no)) << no;
}

TEST(SignIn, AccessCookieChoice) {
    const StoredCookie dotted{"CF_Authorization", "first", ".games.example", false};
    const StoredCookie bare{"CF_Authorization", "second", "games.example", false};
    const StoredCookie small{"cf_authorization", "small", "games.example", false};
    const StoredCookie secure_named{"CF_Authorization", "secure", "games.example", true};
    const StoredCookie other{"CF_Authorization", "other", "other.example", false};
    const StoredCookie parent{"CF_Authorization", "parent", ".example", false};
    const StoredCookie no_domain{"CF_Authorization", "nodomain", "", false};
    const StoredCookie secure_local{"CF_Authorization", "local", "localhost", true};

    EXPECT_EQ(pick_access_cookie({dotted, bare}, "https://games.example/p"), "CF_Authorization=first");
    EXPECT_EQ(pick_access_cookie({bare, dotted}, "https://games.example/p"), "CF_Authorization=second");
    EXPECT_EQ(pick_access_cookie({small}, "https://games.example/p"), std::nullopt);
    EXPECT_EQ(pick_access_cookie({small, bare}, "https://games.example/p"), "CF_Authorization=second");
    EXPECT_EQ(pick_access_cookie({secure_named}, "http://games.example/p"), std::nullopt);
    EXPECT_EQ(pick_access_cookie({secure_named}, "https://games.example/p"), "CF_Authorization=secure");
    EXPECT_EQ(pick_access_cookie({secure_local}, "http://localhost:8080/p"), "CF_Authorization=local");
    EXPECT_EQ(pick_access_cookie({other, parent}, "https://games.example/p"), std::nullopt);
    EXPECT_EQ(pick_access_cookie({no_domain}, "https://games.example/p"), std::nullopt);
    EXPECT_EQ(pick_access_cookie({no_domain}, "http://127.0.0.1:8080/p"), "CF_Authorization=nodomain");
    EXPECT_EQ(pick_access_cookie({bare}, "not a url"), std::nullopt);
}

TEST(SignIn, CookieWaitTurnsTheMainLoop) {
    // The store answers through the main context, as WebKit's does.
    auto answered = wait_for_access_cookie(
        [](std::shared_ptr<CookieReply> reply) {
            auto* cell = new std::shared_ptr<CookieReply>(std::move(reply));
            g_timeout_add(
                50,
                [](gpointer data) -> gboolean {
                    std::unique_ptr<std::shared_ptr<CookieReply>> r(
                        static_cast<std::shared_ptr<CookieReply>*>(data));
                    (*r)->cookies =
                        std::vector<StoredCookie>{{"CF_Authorization", "v", "games.example", true}};
                    (*r)->done = true;
                    return G_SOURCE_REMOVE;
                },
                cell);
        },
        "https://games.example/p");
    EXPECT_EQ(answered, "CF_Authorization=v");

    // A store that never answers: nothing, after about a second.
    const auto start = std::chrono::steady_clock::now();
    auto silent = wait_for_access_cookie([](std::shared_ptr<CookieReply>) {}, "https://games.example/p");
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(silent, std::nullopt);
    EXPECT_GE(waited, 900ms);
    EXPECT_LT(waited, 5s);
}

TEST(FitOnScreen, InnerSizes) {
    struct Case {
        Size outer, inner, monitor, fitted;
    };
    const Case cases[] = {
        {{1000, 730}, {1000, 700}, {1920, 1080}, {1000, 700}},  // room enough: unchanged
        {{520, 750}, {520, 720}, {640, 480}, {520, 450}},       // the decoration height is kept free
        {{1010, 730}, {1000, 700}, {800, 600}, {790, 570}},
        {{100, 100}, {120, 120}, {50, 60}, {50, 60}},  // a frame smaller than the inside counts as none
        {{200, 200}, {100, 100}, {50, 50}, {1, 1}},    // never below one pixel
    };
    for (const auto& c : cases) {
        const Size got = fitted_inner_size(c.outer, c.inner, c.monitor);
        EXPECT_EQ(got, c.fitted) << c.monitor.width << "x" << c.monitor.height << " gave " << got.width << "x"
                                 << got.height;
    }
}

// A request file dated `at`.
void write_request(const fs::path& folder, const std::string& text,
                   std::chrono::system_clock::time_point at) {
    std::ofstream(folder / "open-form.json", std::ios::binary) << text;
    const auto since = at.time_since_epoch();
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ASSERT_EQ(::utimensat(AT_FDCWD, (folder / "open-form.json").c_str(), times, 0), 0);
}

TEST(LauncherReports, RequestsTakenOnce) {
    TempDir dir;
    const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
    struct Case {
        std::string text;
        std::chrono::seconds age;
        std::optional<std::string> forwarded;
    };
    const std::vector<Case> cases = {
        {R"({"game":"quest"})", 0s, "quest"},
        {R"({"game":"Quest-2_b"})", 59s, "Quest-2_b"},
        {R"({"game":"quest"})", 60s, "quest"},
        {R"({"game":"quest"})", 61s, std::nullopt},
        {R"({"game":"quest"})", -30s, "quest"},  // dated in the future
        {"{}", 0s, std::nullopt},
        {R"({"game":7})", 0s, std::nullopt},
        {R"({"game":""})", 0s, std::nullopt},
        {R"({"game":"has blank"})", 0s, std::nullopt},
        {"{\"game\":\"" + std::string(33, 'a') + "\"}", 0s, std::nullopt},
        {"{\"game\":\"" + std::string(32, 'a') + "\"}", 0s, std::string(32, 'a')},
        {R"({"game":"qu\u00e9st"})", 0s, std::nullopt},
        {"not json", 0s, std::nullopt},
        {"[]", 0s, std::nullopt},
    };
    for (const auto& c : cases) {
        write_request(dir.path, c.text, now - c.age);
        EXPECT_EQ(reports::take_request(dir.path, now), c.forwarded) << c.text << " " << c.age.count();
        EXPECT_FALSE(fs::exists(dir.path / "open-form.json")) << c.text;
        EXPECT_EQ(reports::take_request(dir.path, now), std::nullopt) << "taken twice: " << c.text;
    }
}

TEST(LauncherReports, WatcherForwardsTheLaterOfTwoRequestsOnce) {
    TempDir dir;
    const fs::path data = dir.path / "data";
    const fs::path folder = data / "vindle" / "reports";
    fs::create_directories(folder);
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    static Inbox inbox;  // the watcher thread outlives the test
    // Two writes well inside one pause: whichever look comes next sees only the later one.
    std::ofstream(folder / "first.tmp") << R"({"game":"first"})";
    std::ofstream(folder / "second.tmp") << R"({"game":"second"})";
    fs::rename(folder / "first.tmp", folder / "open-form.json");
    fs::rename(folder / "second.tmp", folder / "open-form.json");
    reports::watch_requests(inbox.proxy());
    std::this_thread::sleep_for(1200ms);
    ::unsetenv("XDG_DATA_HOME");
    std::lock_guard lock(inbox.mutex);
    ASSERT_EQ(inbox.events.size(), 1u);
    EXPECT_EQ(inbox.events[0].kind, LauncherEvent::Kind::OpenReport);
    EXPECT_EQ(inbox.events[0].text, "second");
}

TEST(LauncherReports, ManualPartsFromTheLatestRecord) {
    TempDir dir;
    const fs::path folder = dir.path / "reports", logs = dir.path / "log";
    fs::create_directories(folder / "sessions");
    fs::create_directories(folder / "last");
    fs::create_directories(logs);
    namespace session = vindle::reports::session;
    auto record = [](uint64_t started, std::string url) {
        session::Record r;
        r.report = vindle::reports::Report::make("quest", "3.5.0", "abc", std::chrono::system_clock::now());
        r.report.kind = "crash";
        r.report.game_url = std::move(url);
        r.report.session_seconds = 12;
        r.started = started;
        return r;
    };
    session::write(folder / "sessions", 11, record(1000, "https://old.example/"));
    session::write(folder / "sessions", 12, record(2000, "https://new.example/"));
    std::ofstream(logs / "crash.txt") << "boom";
    std::ofstream(logs / "launcher.log") << "launcher lines\n";

    reports::ManualPlaces places{folder, logs, "3.5.0", std::chrono::system_clock::now()};
    auto [report, extras] = reports::manual_parts_in(places, "Quest", "crash", "it broke", "Hero");
    EXPECT_EQ(report.game_url, "https://new.example/");
    EXPECT_EQ(report.app.commit, "abc");
    EXPECT_EQ(report.kind, "manual");
    EXPECT_EQ(report.reason, "crash");
    EXPECT_EQ(report.game, "quest");
    EXPECT_FALSE(report.session_seconds);
    EXPECT_EQ(report.time, vindle::reports::iso_time(places.now));
    EXPECT_EQ(extras.description, "it broke");
    EXPECT_EQ(extras.character, "Hero");
    EXPECT_EQ(extras.crash_text, "boom");  // newer than the record's start
    EXPECT_TRUE(extras.log_tail);          // the launcher's log: the record names none

    // A crash file older than the record's start is not this game's.
    fs::remove_all(folder / "sessions");
    auto newer = record(4'000'000'000, "https://last.example/");
    std::ofstream(folder / "last" / "quest.json") << *session::to_json(newer);
    auto [from_last, last_extras] = reports::manual_parts_in(places, "quest", "other", "", "");
    EXPECT_EQ(from_last.game_url, "https://last.example/");
    EXPECT_FALSE(last_extras.crash_text);

    // Without any record: a new report, commit unknown, the whole crash file whatever its age.
    auto [fresh, fresh_extras] = reports::manual_parts_in(places, "!!!", "other", "", "");
    EXPECT_EQ(fresh.game, "unknown");
    EXPECT_EQ(fresh.app.commit, "unknown");
    EXPECT_EQ(fresh.app.version, "3.5.0");
    EXPECT_FALSE(fresh.game_url);
    EXPECT_EQ(fresh_extras.crash_text, "boom");

    // No folders at all: no record, no crash text, no log tail.
    auto [bare, bare_extras] =
        reports::manual_parts_in({std::nullopt, std::nullopt, "3.5.0", places.now}, "quest", "other", "", "");
    EXPECT_EQ(bare.app.commit, "unknown");
    EXPECT_FALSE(bare_extras.crash_text);
    EXPECT_FALSE(bare_extras.log_tail);
}

TEST(LauncherReports, AnswersThePageReads) {
    namespace rn = vindle::reports::reportnow;
    const std::pair<rn::Outcome, std::string> cases[] = {
        {rn::Sent{"4711"}, R"({"status":"sent","id":"4711"})"},
        {rn::Sent{}, R"({"status":"sent","id":null})"},
        {rn::TooSoon{}, R"({"status":"wait"})"},
        {rn::Busy{}, R"({"status":"busy"})"},
        {rn::Rejected{"bad \"field\""}, R"({"status":"failed","message":"bad \"field\""})"},
        {rn::Failed{"no route\xff"}, "{\"status\":\"failed\",\"message\":\"no route\xEF\xBF\xBD\"}"},
    };
    for (const auto& [outcome, json] : cases) EXPECT_EQ(reports::result_json(outcome), json);
    EXPECT_EQ(reports::preview_json("quest", "other", {{"appID", "1"}, {"gamechar", "H\xC3\xA9ro"}}),
              "{\"game\":\"quest\",\"reason\":\"other\",\"fields\":[[\"appID\",\"1\"],[\"gamechar\","
              "\"H\xC3\xA9ro\"]]}");

    // Without a reports folder nothing is sent.
    reports::SendPlaces nowhere;
    nowhere.places.version = "3.5.0";
    nowhere.places.now = std::chrono::system_clock::now();
    auto done = reports::report_answer(nowhere, {"quest", "crashed", "x", ""});
    EXPECT_EQ(done.kind, LauncherEvent::Kind::ReportDone);
    EXPECT_EQ(done.text, R"({"status":"failed","message":"There's nowhere to keep the report."})");
}

TEST(LauncherReports, PreviewHoldsTheFieldsOfASend) {
    TempDir dir;
    fs::create_directories(dir.path / "reports");
    reports::SendPlaces where;
    where.places = {dir.path / "reports", std::nullopt, "3.5.0", std::chrono::system_clock::now()};
    where.device_id = "0123456789abcdef0123456789abcdef";
    auto e = reports::preview_answer(where, "quest", "graphics");
    EXPECT_EQ(e.kind, LauncherEvent::Kind::ReportPreviewDone);
    auto j = nlohmann::json::parse(e.text);
    EXPECT_EQ(j["game"], "quest");
    EXPECT_EQ(j["reason"], "graphics");
    std::vector<std::string> names;
    std::map<std::string, std::string> values;
    for (const auto& f : j["fields"]) {
        names.push_back(f[0].get<std::string>());
        values[f[0].get<std::string>()] = f[1].get<std::string>();
    }
    const std::vector<std::string> tracker_order{"appID",       "categoryID", "engineType",   "engineVersion",
                                                 "serverDesc",  "gamechar",   "emailAddress", "resolution",
                                                 "shortDesc",   "longDesc",   "crashDesc",    "problemName",
                                                 "problemDesc", "deviceID"};
    EXPECT_EQ(names, tracker_order);
    EXPECT_EQ(values["deviceID"], where.device_id);
    EXPECT_EQ(values["problemDesc"], "");
    EXPECT_EQ(values["gamechar"], "");
    EXPECT_NE(values["shortDesc"].find("Graphics look wrong"), std::string::npos) << values["shortDesc"];
    // A preview sends nothing and keeps no send time.
    EXPECT_FALSE(fs::exists(dir.path / "reports" / "last-send"));
}

// The page fetch against a loopback server.
class GameServer : public ::testing::Test {
protected:
    void SetUp() override {
        port_file = dir.path / "port";
        log_file = dir.path / "log";
        pid = ::fork();
        if (pid == 0) {
            ::execlp("python3", "python3", VINDLE_SOURCE_DIR "/desktop/tests/launcher_game_server.py",
                     port_file.c_str(), log_file.c_str(), nullptr);
            ::_exit(127);
        }
        for (int i = 0; i < 200 && !fs::exists(port_file); ++i) std::this_thread::sleep_for(25ms);
        port = slurp(port_file);
        ASSERT_FALSE(port.empty());
    }
    void TearDown() override {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    std::string at(const char* path) { return "http://127.0.0.1:" + port + path; }
    TempDir dir;
    fs::path port_file, log_file;
    pid_t pid = -1;
    std::string port;
};

TEST_F(GameServer, FetchesAndScans) {
    auto page = find_movie(at("/page"), std::nullopt, "3.5.0");
    ASSERT_TRUE(page) << page.error();
    EXPECT_EQ(page->main, M(at("/game.swf").c_str(), "a=1&b=2", "Main"));
    ASSERT_EQ(page->companions.size(), 1u);
    EXPECT_EQ(page->companions[0].url, at("/logs/log.swf"));
    EXPECT_EQ(page->title, "Quest - Play");
    EXPECT_TRUE(page->companion_beside);

    auto missing = find_movie(at("/missing"), std::nullopt, "3.5.0");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "127.0.0.1 answered 404 Not Found.");
    auto flash = find_movie(at("/flash"), std::nullopt, "3.5.0");
    ASSERT_TRUE(flash);
    EXPECT_EQ(flash->main.url, at("/flash"));
    auto file = find_movie(at("/file.SWF?x=1#y"), std::nullopt, "3.5.0");
    ASSERT_TRUE(file) << file.error();
    auto plain = find_movie(at("/plain"), std::nullopt, "3.5.0");
    ASSERT_FALSE(plain);
    EXPECT_EQ(plain.error(), "Couldn't find the game on its page.");
}

TEST_F(GameServer, RedirectsResolveAndKeepTheCookieHome) {
    auto same = find_movie(at("/same"), std::string("CF_Authorization=tok"), "3.5.0");
    ASSERT_TRUE(same) << same.error();
    EXPECT_EQ(same->main.url, at("/landing/rel.swf")) << "relative to the final URL";
    auto away = find_movie(at("/elsewhere"), std::string("CF_Authorization=tok"), "3.5.0");
    ASSERT_TRUE(away) << away.error();
    EXPECT_EQ(away->main.url, "http://localhost:" + port + "/landing/rel.swf");
    const std::string log = slurp(log_file);
    EXPECT_NE(log.find("127.0.0.1:" + port + " /landing/ CF_Authorization=tok"), std::string::npos) << log;
    EXPECT_NE(log.find("localhost:" + port + " /landing/ -"), std::string::npos) << log;
    EXPECT_EQ(log.find("localhost:" + port + " /landing/ CF"), std::string::npos)
        << "no cookie to another host";
}

TEST_F(GameServer, GatewayAsksForSignIn) {
    Inbox inbox;
    ASSERT_TRUE(play(Game{at("/gate"), std::nullopt, std::nullopt}, std::nullopt, false, Player{},
                     inbox.proxy(), 5, std::chrono::system_clock::now()));
    ASSERT_TRUE(inbox.wait_for_count(2, 10s));
    auto events = inbox.copy();
    EXPECT_EQ(events[0].kind, LauncherEvent::Kind::StartingEnded);
    EXPECT_EQ(events[1].kind, LauncherEvent::Kind::NeedSignIn);
    EXPECT_EQ(events[1].text, at("/cdn-cgi/access/login?redirect=x"));
    Inbox again;
    ASSERT_TRUE(play(Game{at("/gate"), std::nullopt, std::nullopt}, std::nullopt, true, Player{},
                     again.proxy(), 6, std::chrono::system_clock::now()));
    ASSERT_TRUE(again.wait_for_count(2, 10s));
    EXPECT_EQ(again.copy()[1].text, "Couldn't sign in to 127.0.0.1.");
    EXPECT_FALSE(play(Game{"ftp://x/y", std::nullopt, std::nullopt}, std::nullopt, false, Player{},
                      again.proxy(), 7, std::chrono::system_clock::now()));
    EXPECT_FALSE(play(Game{"not a url", std::nullopt, std::nullopt}, std::nullopt, false, Player{},
                      again.proxy(), 8, std::chrono::system_clock::now()));
}

// The report form of the page script in headless Chromium, driven as a user
// would: opened by its link, the reason and text changed, "What's sent" opened
// and answered, Send pressed, each result shown, Escape closing it.
TEST(PageScript, ReportFormInHeadlessChromium) {
    if (std::system("command -v chromium > /dev/null 2>&1") != 0) GTEST_SKIP() << "chromium is not installed";
    TempDir dir;
    const std::string script = page_script({"file://", "tok", false, false});
    std::ofstream(dir.path / "page.html")
        << "<!DOCTYPE html><html><head><script>window.__posted = [];"
           "window.ipc = {postMessage: (t) => window.__posted.push(t)};</script><script>"
        << script
        << "</script></head><body><div id='quest'>Quest</div><div id='tower'></div>"
           "<div id='clearOptions'><div class='panel-body'></div></div><script>"
           "window.gameWindows = {quest: {url: '/q.swf'}, tower: {url: '/t.swf'}, nourl: {}};"
           "const out = [];"
           "const $ = (id) => document.getElementById(id);"
           "const tick = () => new Promise((r) => setTimeout(r, 20));"
           "const say = (k, v) => out.push(k + ' ' + v);"
           "const input = (el, v) => { el.value = v; el.dispatchEvent(new Event('input')); };"
           "const change = (el, v) => { el.value = v; el.dispatchEvent(new Event('change')); };"
           "window.addEventListener('load', async () => {"
           "  say('NOPREVIEW', typeof window.vindleReportPreview);"
           "  $('vindle-report-open').click();"
           "  window.vindleReport('quest');"  // one form at a time
           "  say('FORMS', document.querySelectorAll('#vindle-report').length);"
           "  say('ROLE', $('vindle-report').getAttribute('role'));"
           "  say('GAMES', [...$('vindle-report-game').options].map((o) => o.value + '=' + "
           "o.text).join(','));"
           "  say('GAME', $('vindle-report-game').value);"
           "  say('REASONS', [...$('vindle-report-reason').options].map((o) => o.value).join(','));"
           "  say('LABELS', [...$('vindle-report').querySelectorAll('label')].map((l) => "
           "l.textContent).join('|'));"
           "  say('FOCUS', document.activeElement.id);"
           "  say('COUNTER', $('vindle-report-text').nextSibling.textContent);"
           "  change($('vindle-report-reason'), 'other');"
           "  say('OTHER', $('vindle-report-text').nextSibling.textContent + ' send=' + "
           "$('vindle-report-send').disabled);"
           "  input($('vindle-report-text'), '   ');"
           "  say('BLANK', $('vindle-report-send').disabled);"
           "  input($('vindle-report-text'), 'it froze');"
           "  say('TYPED', $('vindle-report-text').nextSibling.textContent + ' send=' + "
           "$('vindle-report-send').disabled);"
           "  change($('vindle-report-game'), 'tower');"
           "  document.querySelector('#vindle-report details').open = true;"
           "  await tick();"
           "  window.vindleReportPreview({game: 'quest', reason: 'other', fields: [['appID', '1']]});"
           "  say('STALE', JSON.stringify(document.querySelector('#vindle-report pre').textContent));"
           "  window.vindleReportPreview({game: 'tower', reason: 'other', fields: [['appID', '1'], "
           "['gamechar', ''], ['problemDesc', '']]});"
           "  input($('vindle-report-character'), 'Hero');"
           "  say('PREVIEW', JSON.stringify(document.querySelector('#vindle-report pre').textContent));"
           "  $('vindle-report-send').click();"
           "  say('SENDING', $('vindle-report-status').textContent + ' send=' + "
           "$('vindle-report-send').disabled);"
           "  for (const r of [{status: 'wait'}, {status: 'busy'}, {status: 'failed', message: 'no route'}, "
           "{status: 'failed'},"
           "                   {status: 'sent', id: null}, {status: 'sent', id: '4711'}]) {"
           "    window.vindleReportDone(r);"
           "    say('DONE', $('vindle-report-status').textContent + ' send=' + "
           "$('vindle-report-send').disabled +"
           "        ' cancel=' + $('vindle-report-cancel').textContent);"
           "  }"
           "  $('vindle-report-text').dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: "
           "true}));"
           "  say('CLOSED', ($('vindle-report-backdrop') === null) + ' ' + typeof "
           "window.vindleReportPreview);"
           "  window.vindleReportDone({status: 'busy'});"
           "  out.push(...window.__posted.map((m) => 'POST ' + JSON.stringify(m)));"
           "  const pre = document.createElement('pre'); pre.id = 'out'; pre.textContent = out.join('\\n');"
           "  document.body.appendChild(pre);"
           "});</script></body></html>";
    const std::string cmd =
        "timeout 60 chromium --headless --no-sandbox --disable-gpu --virtual-time-budget=5000 --dump-dom "
        "'file://" +
        (dir.path / "page.html").string() + "' > '" + (dir.path / "dom.html").string() + "' 2> /dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::string dom = slurp(dir.path / "dom.html");
    const auto start = dom.find("<pre id=\"out\">");
    ASSERT_NE(start, std::string::npos) << dom;
    dom = dom.substr(start);
    const std::vector<std::string> lines{
        "NOPREVIEW undefined",
        "FORMS 1",
        "ROLE dialog",
        "GAMES quest=Quest,tower=tower",  // a game without a shown name goes by its key
        "GAME quest",
        "REASONS wont_start,black_screen,crashed,slow,graphics,sound,input,other",
        "LABELS Which game?|What went wrong?|Describe the problem|Character name (optional)",
        "FOCUS vindle-report-text",
        "COUNTER 0 / 1000",
        "OTHER 0 / 1000 (needed for Other) send=true",
        "BLANK true",
        "TYPED 8 / 1000 (needed for Other) send=false",
        "STALE \"\"",
        "PREVIEW \"appID: 1\\n\\ngamechar: Hero\\n\\nproblemDesc: it froze\"",
        "SENDING Sending\xE2\x80\xA6 send=true",
        "DONE Please wait a few minutes before sending another report. send=false cancel=Cancel",
        "DONE The report server is busy, try again in a few minutes. send=false cancel=Cancel",
        "DONE Couldn't send the report: no route send=false cancel=Cancel",
        "DONE Couldn't send the report: unknown error send=false cancel=Cancel",
        "DONE Sent. Thank you! send=true cancel=Close",
        "DONE Sent: #4711. Thank you! send=true cancel=Close",
        "CLOSED true undefined",
        "POST \"tok\\nreport-preview\\n{\\\"game\\\":\\\"tower\\\",\\\"reason\\\":\\\"other\\\"}\"",
        "POST "
        "\"tok\\nreport\\n{\\\"game\\\":\\\"tower\\\",\\\"reason\\\":\\\"other\\\",\\\"description\\\":"
        "\\\"it "
        "froze\\\",\\\"gamechar\\\":\\\"Hero\\\"}\"",
    };
    size_t at = 0;
    for (const auto& l : lines) {
        size_t found = dom.find(l, at);
        EXPECT_NE(found, std::string::npos) << l << "\n" << dom;
        if (found != std::string::npos) at = found + l.size();
    }
    // Only one preview was asked for: the game changed while the section was shut.
    size_t previews = 0;
    for (size_t i = dom.find("report-preview"); i != std::string::npos; i = dom.find("report-preview", i + 1))
        ++previews;
    EXPECT_EQ(previews, 1u) << dom;
}

// The page script in a browser of its own: headless Chromium with a stub
// window.ipc that keeps what the script posts.
TEST(PageScript, InHeadlessChromium) {
    if (std::system("command -v chromium > /dev/null 2>&1") != 0) GTEST_SKIP() << "chromium is not installed";
    TempDir dir;
    // Chromium gives file pages the origin "file://".
    const std::string script = page_script({"file://", "tok", false, true});
    std::ofstream(dir.path / "page.html")
        << "<!DOCTYPE html><html><head><script>window.__posted = [];"
           "window.ipc = {postMessage: (t) => window.__posted.push(t)};</script><script>"
        << script
        << "</script></head><body><div id='quest'>Quest</div><div id='nameless'></div>"
           "<div id='clearOptions'><div class='panel-body'></div></div><script>"
           "window.gameWindows = {quest: {url: '/q.swf'}, nameless: {url: '/n.swf'}, nourl: {}};"
           "interop.setGameWindows(window.gameWindows);"
           "interop.launchGame('quest'); interop.launchGame('quest'); interop.launchGame('missing');"
           "interop.openExternalURL('x.html'); interop.clearCache();"
           "window.addEventListener('load', () => {"
           "  document.getElementById('vindle-smooth-motion').click();"
           "  const pre = document.createElement('pre'); pre.id = 'out';"
           "  pre.textContent = 'VERSION ' + interop.clientVersion() + '\\n' +"
           "    'STARTING ' + document.getElementById('vindle-starting').textContent + '\\n' +"
           "    'AUTO ' + document.getElementById('vindle-auto-scale').checked + '\\n' +"
           "    window.__posted.map((m) => 'POST ' + JSON.stringify(m)).join('\\n');"
           "  document.body.appendChild(pre);"
           "});</script></body></html>";
    const std::string cmd = "timeout 60 chromium --headless --no-sandbox --disable-gpu --dump-dom 'file://" +
                            (dir.path / "page.html").string() + "' > '" + (dir.path / "dom.html").string() +
                            "' 2> /dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const std::string dom = slurp(dir.path / "dom.html");
    EXPECT_NE(dom.find("VERSION 220"), std::string::npos) << dom;
    EXPECT_NE(dom.find("STARTING Starting Quest\xE2\x80\xA6"), std::string::npos) << dom;
    EXPECT_NE(dom.find("AUTO true"), std::string::npos) << dom;
    // Every line carries the token; a game without a shown name is not listed; the
    // second click on a starting game posts nothing.
    const std::string q = "file:///q.swf";
    const std::string x = "file://" + (dir.path / "x.html").string();
    const std::vector<std::string> posts{
        "POST \"tok\\ngames\\nquest\\tQuest\"", "POST \"tok\\nplay\\n" + q + "\\nQuest\\nquest\"",
        "POST \"tok\\nopen\\n" + x + "\"", "POST \"tok\\nclear\"", "POST \"tok\\nsmooth-motion\\non\""};
    size_t at = 0;
    for (const auto& p : posts) {
        size_t found = dom.find(p, at);
        EXPECT_NE(found, std::string::npos) << p << "\n" << dom;
        if (found != std::string::npos) at = found;
    }
    size_t plays = 0;
    for (size_t i = dom.find("\\nplay\\n"); i != std::string::npos; i = dom.find("\\nplay\\n", i + 1))
        ++plays;
    EXPECT_EQ(plays, 1u);
}
