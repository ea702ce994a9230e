// The launcher's parts that need no window: its log, the single-instance lock
// and socket, the starting record, player command lines, player processes
// driven through a fake player, the page protocol and player preferences (the
// game site's pages, sign-in and reports are in launcher_site_test.cpp).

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
#include "desktop/tests/launcher_test_util.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace vindle::desktop::launcher;

namespace {

// Returns a connected blocking stream socket that the caller must close, or -1 after closing the
// socket itself when the connect fails.
int connect_to(const fs::path& socket_path) {
    int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The address was zero-filled and one byte is held back from the copy, so the path stays
    // terminated even when it is too long and gets cut.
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
    // A newline inside a message is written as it is, so one entry can span several lines of the
    // log.
    EXPECT_EQ(log_line("a\nb", 0, 1), "1970-01-01 00:00:00Z [1] a\nb\n");
}

TEST(LauncherLog, CapAndOwnerOnlyFile) {
    TempDir dir;
    ::setenv("XDG_CACHE_HOME", dir.path.c_str(), 1);
    const fs::path file = dir.path / "vindle" / "log" / "launcher.log";
    fs::create_directories(file.parent_path());
    { std::ofstream(file) << std::string(262144, 'x'); }
    ::chmod(file.c_str(), 0644);
    // The size is judged before the write, not after it. At 262144 bytes the file is not yet over
    // the limit, so this line is appended and pushes it past.
    log("kept");
    EXPECT_GT(fs::file_size(file), 262144u);  // exactly at the limit: appended
    // This call finds the file already larger than 262144 bytes and starts it over, so the filler
    // and "kept" are gone and only this line remains.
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
    // The folder was made beforehand with mode 0755, so the check below shows that an existing
    // folder is tightened to 0700, not merely that a new one is created that way.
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
    // The count is atomic because the listener raises it while this thread is asleep in the
    // polling loop below.
    std::atomic<int> shown{0};
    ASSERT_TRUE(first.instance->listen([&] { ++shown; }));
    struct stat st {};
    ASSERT_EQ(::stat((dir.path / "launcher.sock").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Both launchers live in this one process. That works because a flock lock belongs to the open
    // file and not to the process, so a second open of the same lock file is turned away just as
    // another process would be.
    auto second = single_instance::acquire(dir.path);
    EXPECT_EQ(second.outcome, single_instance::Outcome::another_runs);
    EXPECT_TRUE(second.told);
    // Being told and the callback running are separate moments, so the count is polled for up to
    // 100 x 10 ms = 1 s instead of being read at once.
    for (int i = 0; i < 100 && shown == 0; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(shown, 1);
}

TEST(SingleInstance, StuckHolderStillLetsTheSecondGo) {
    TempDir dir;
    auto first = single_instance::acquire(dir.path);
    ASSERT_EQ(first.outcome, single_instance::Outcome::held);
    // No listener: the second gives up after its hand-over time.
    auto t0 = std::chrono::steady_clock::now();
    // The lock is held but nobody answers on the socket. The hand-over time is cut to 300 ms here,
    // and the 2 s bound below leaves room for a slow machine while still catching a wait without
    // end.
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
    // With -n, flock does not wait: it exits non-zero at once if the lock is taken, and otherwise
    // runs `true` and exits with 0.
    EXPECT_NE(std::system(("flock -n " + lock + " true").c_str()), 0);
    // Destroying the instance is what gives the lock up; there is no separate release call.
    first.instance.reset();
    EXPECT_EQ(std::system(("flock -n " + lock + " true").c_str()), 0);
}

TEST(SingleInstance, MissingFolderIsUnavailable) {
    // No folder and a folder that doesn't exist both count as unavailable. This must stay distinct
    // from another_runs, which would make a launcher leave although no other one is there.
    EXPECT_EQ(single_instance::acquire(std::nullopt).outcome, single_instance::Outcome::unavailable);
    EXPECT_EQ(single_instance::acquire(fs::path("/nonexistent/vindle")).outcome,
              single_instance::Outcome::unavailable);
}

TEST(SingleInstance, MessagesAndSilentClients) {
    // Only the first four bytes count and case matters: "showx" passes, while "sho" is too short
    // and "SHOW" differs.
    EXPECT_TRUE(single_instance::is_show("show\n"));
    EXPECT_TRUE(single_instance::is_show("showx"));
    EXPECT_TRUE(single_instance::is_show("show"));
    EXPECT_FALSE(single_instance::is_show("sho"));
    EXPECT_FALSE(single_instance::is_show("SHOW\n"));

    TempDir dir;
    // A stale socket file from a killed launcher does not stop listening.
    {
        // Binding creates the socket file and closing the descriptor does not remove it, which
        // leaves just what a killed launcher would. A plain bind to the same path would then fail
        // with "address in use", so listening has to deal with the old file first.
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
    // This client connects while the silent one is still open and sends an incomplete word, so it
    // shows both that the queue moves on and that three bytes are not taken for a message.
    int three = connect_to(sock);
    ASSERT_GE(three, 0);
    ASSERT_EQ(::send(three, "sho", 3, 0), 3);
    ::close(three);
    // Longer than the one second a silent client is given, so by now the listener has had time to
    // drop it and to read "sho".
    std::this_thread::sleep_for(1300ms);
    char c;
    // A result of 0 means the other end closed the connection. The socket is blocking, so a
    // listener that kept it open would leave the test hanging here.
    EXPECT_EQ(::recv(silent, &c, 1, 0), 0) << "the listener closed the silent client";
    ::close(silent);
    EXPECT_EQ(shown, 0);
    // A separate process sends the word without a newline, so the end of the stream has to finish
    // the message. The pipeline's status is that of socat, which must be installed for this test.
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
    // The body runs as a different user. The folder and the socket were opened up just before, so
    // file permissions cannot be what stops it, and a count of zero can only come from the
    // listener's look at who is connecting.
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
    // Nothing can be polled for when the expected result is that nothing happens, so a wrongly
    // accepted message gets a fixed time to show up.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(shown, 0);
    // Our own user is still served.
    int s = connect_to(sock);
    ASSERT_GE(s, 0);
    // The same five bytes from the launcher's own user are accepted, which also proves that the
    // listener survived turning the other client away.
    ASSERT_EQ(::send(s, "show\n", 5, 0), 5);
    ::close(s);
    for (int i = 0; i < 100 && shown == 0; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(shown, 1);
}

// Time is passed in as an argument throughout, so deadlines are tested without waiting for them.
TEST(Starting, BeginEndAndDeadlines) {
    Starting s;
    auto t0 = std::chrono::steady_clock::now();
    auto a = s.begin("https://h/a", t0);
    ASSERT_TRUE(a);
    EXPECT_EQ(*a, 1u);
    EXPECT_FALSE(s.begin("https://h/a", t0 + 1s)) << "an equal URL is starting already";
    // The refused duplicate used up no id, so this game gets 2.
    auto b = s.begin("https://h/b", t0 + 5s);
    EXPECT_EQ(*b, 2u);
    // Each deadline is the begin time plus 30 s: t0 + 30 s for a and t0 + 35 s for b, so a's is
    // the earliest.
    EXPECT_EQ(s.earliest_deadline(), t0 + 30s);
    EXPECT_TRUE(s.take_expired(t0 + 29s).empty());
    // The deadline itself counts as expired: at 29 s nothing is taken, at exactly 30 s a is, and b
    // stays because its time is t0 + 35 s.
    auto gone = s.take_expired(t0 + 30s);
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_EQ(gone[0].url, "https://h/a");
    EXPECT_EQ(s.end(*b), "https://h/b");
    // Ending removes the entry, so a second end for the same id finds nothing. An end that arrives
    // late or twice is therefore harmless to the record.
    EXPECT_FALSE(s.end(*b));
    // The URL is free again once its entry has expired, but it gets a new id, 3, rather than its
    // old one.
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
    // The result is how long the timer should run until the next deadline, here the full 30 s that
    // a has left.
    EXPECT_EQ(s.expire(t0, note), 30'000ms);
    // 500 microseconds remain. Rounded down that would be 0 ms, and the timer would run out before
    // the deadline with nothing to expire; rounded up it is 1 ms.
    EXPECT_EQ(s.expire(t0 + 29'999'500us, note), 1ms) << "a part of a millisecond waits a whole one";
    EXPECT_TRUE(ended.empty());
    // One call both reports a as ended and returns the wait for what is left: b began at t0 + 10
    // s, so it expires at t0 + 40 s, 10 s from now.
    EXPECT_EQ(s.expire(t0 + 30s, note), 10'000ms) << "the next deadline is b's";
    EXPECT_EQ(ended, std::vector<std::string>{"https://h/a"});
    EXPECT_TRUE(s.begin("https://h/a", t0 + 30s)) << "an expired game can be started again";
    // Two deadlines have passed by now, b's at t0 + 40 s and the restarted a's at t0 + 60 s. A
    // single call reports both, the earlier one first, and leaves no timer.
    EXPECT_EQ(s.expire(t0 + 75s, note), std::nullopt);
    EXPECT_EQ(ended, (std::vector<std::string>{"https://h/a", "https://h/b", "https://h/a"}));
}

TEST(PlayerCommand, ArgumentsInOrder) {
    // The player's own arguments come last on the command line, after those built from the request
    // and the page.
    Player player{fs::path("/usr/bin/vindle"), {"--no-gui"}};
    PlayRequest req{Game{"https://games.example/play", std::string("Quest"), std::string("quest")},
                    std::string("CF_Authorization=tok"), std::chrono::system_clock::time_point(1234567ms)};
    PageMovies movies;
    // This query covers the awkward pieces: the empty one between the two ampersands is skipped,
    // "b=x+y" becomes "x y" because a plus stands for a space, and "=z" is dropped for having no
    // name. The URL argument itself is passed on unchanged.
    movies.main.url = "https://h/g.swf?a=1&&b=x+y&=z";
    // Flashvars are decoded in the same way and follow the parameters of the query, so %41 arrives
    // as "A" in the last -P argument.
    movies.main.flashvars = "c=%41";
    movies.companions.push_back({"https://h/logs/Game%20Log.swf", std::nullopt, std::nullopt});
    movies.companion_beside = true;
    // The given environment already holds two launcher variables. They must be dropped rather than
    // kept beside the new ones, or the player could pick up a stale cookie or game; PATH passes
    // through.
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
    // A command line can be read by other processes on the system, so the cookie may travel in the
    // environment only.
    for (const auto& a : cmd.argv) EXPECT_EQ(a.find("CF_Authorization"), std::string::npos) << a;
    // The cookie's domain is the host of the game's address, games.example, and not the movie's
    // host, h. The play time is given in milliseconds since the epoch.
    std::vector<std::string> env{"PATH=/bin",
                                 "VINDLE_APP_ID=com.kelmo.GamesLauncher",
                                 "VINDLE_LAUNCHER_GAME=quest",
                                 "VINDLE_LAUNCHER_PLAY_TIME=1234567",
                                 "VINDLE_LAUNCHER_STARTING=/run/s/1-1",
                                 "VINDLE_LAUNCHER_COOKIE=CF_Authorization=tok; Path=/; Domain=games.example"};
    EXPECT_EQ(cmd.env, env);
}

TEST(PlayerCommand, CompanionNames) {
    // The name is the last part of the path, percent-decoded and without its .swf ending. Where
    // that would leave nothing, more is kept: ".swf" stays whole, and a URL ending in a slash is
    // used entire. A bad escape such as %zz is left as written, and %FF, which is not valid UTF-8,
    // becomes the replacement character.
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
    // A name given by the page wins over the one worked out from the URL.
    EXPECT_EQ(companion_name({"https://h/x.swf", std::nullopt, std::string("Log")}), "Log");
}

TEST(PlayerCommand, NoTitleNoCompanionBesideWithoutCompanions) {
    Player player{fs::path("/p"), {}};
    PlayRequest req{Game{"https://h/g.swf", std::nullopt, std::nullopt}, std::nullopt, std::nullopt};
    PageMovies movies;
    movies.main.url = "https://h/g.swf";
    // Set on purpose without any companion: the flag means nothing alone, so it must not reach the
    // command line.
    movies.companion_beside = true;
    auto cmd = player_command(player, req, movies, std::nullopt, std::nullopt, {});
    EXPECT_EQ(cmd.argv, (std::vector<std::string>{"/p", "https://h/g.swf", "--tcp-connections", "allow"}));
    // The application id is set for every player, while the other variables appear only when their
    // value is present in the request.
    EXPECT_EQ(cmd.env, (std::vector<std::string>{"VINDLE_APP_ID=com.kelmo.GamesLauncher"}));
}

TEST(IsMovie, UrlsAndTypes) {
    // Without a content type the ending of the path decides, in any letter case. A query or
    // fragment is ignored, so "a.html?f=x.swf" is a page and not a movie.
    EXPECT_TRUE(is_movie("https://h/a.SWF?x=1", std::nullopt));
    EXPECT_TRUE(is_movie("https://h/a.spl#t", std::nullopt));
    EXPECT_FALSE(is_movie("https://h/a.html?f=x.swf", std::nullopt));
    EXPECT_FALSE(is_movie("?a.swf", std::nullopt));
    // A given content type decides instead of the path, again in any letter case.
    EXPECT_TRUE(is_movie("https://h/x", "Application/X-Shockwave-Flash"));
    EXPECT_FALSE(is_movie("https://h/x.swf", ""));
}

TEST(OpenOutside, WhatIsHandedToTheSystem) {
    EXPECT_EQ(outside_target("https://h/x"), "https://h/x");
    EXPECT_EQ(outside_target("mailto:x"), "mailto:x");
    // Some mail programs honour fields that attach local files, so a link on a page could pull in
    // a private one. Both spellings are removed whatever their case, and the other fields keep
    // their order.
    EXPECT_EQ(outside_target("mailto:a@b?subject=Hi&attach=/etc/passwd&body=x&Attachment=~/.ssh/id&cc=c"),
              "mailto:a@b?subject=Hi&body=x&cc=c");
    // A local file, a scheme outside the accepted ones and text that is no URL are all refused.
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
    // The modification time is set two minutes back, so that the file counts as a leftover and not
    // as one belonging to a game that is starting now.
    fs::last_write_time(old, fs::file_time_type::clock::now() - 120s);
    auto path = starting_file(7, folder);
    ASSERT_TRUE(path);
    // The name joins the launcher's process id and the game's starting id, so two launchers, or
    // two games of one launcher, do not share a file.
    EXPECT_EQ(path->filename(), fs::path(std::to_string(::getpid()) + "-7"));
    struct stat st {};
    ASSERT_EQ(::stat(path->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(fs::exists(old)) << "swept before the first starting file";
}

TEST(ExitStatus, Texts) {
    // The fields are whether a signal ended the process, the exit code or signal number, and
    // whether a core was dumped.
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
        // The fixture's folder and inbox are destroyed after this returns, so players still
        // running are closed first, with up to 2 s to go by themselves.
        players::close_all(2s);
    }
    // Starts the fake player through the real start_player and steers it by environment variables,
    // which the child inherits. Returns the last process id in the registry, or 0 when the
    // registry is empty, as it can be once a short-lived player has ended.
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
        // The id is raised before use, so the first game is 101, and afterwards `id` still holds
        // the number that the test should find in its events.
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
    // The event must wait for the window, which the fake player shows after about a second. The
    // upper bound is far below the 30 s starting limit, so a timeout cannot pass for a shown
    // window.
    EXPECT_GE(took, 900ms);
    EXPECT_LT(took, 3s);
    auto events = inbox.copy();
    EXPECT_EQ(events[0].kind, LauncherEvent::Kind::StartingEnded);
    EXPECT_EQ(events[0].id, id);
    EXPECT_TRUE(players::running(pid));
    fs::path folder = runtime.path / "vindle-launcher" / "starting";
    // The starting file is gone once the window has been seen, while its folder stays.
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
        inbox.clear();
        uint32_t pid = start(c.mode, c.arg, c.title);
        ASSERT_TRUE(inbox.wait_for_count(1, 10s)) << c.mode;
        if (c.message) {
            ASSERT_TRUE(inbox.wait_for_count(2, 10s)) << c.mode;
            auto events = inbox.copy();
            // The comparison leaves out the last two characters, the closing bracket and the full
            // stop, so that " (core dumped)" may follow the signal's name.
            EXPECT_EQ(events[1].kind, LauncherEvent::Kind::Message);
            // A core file may or may not be written where the test runs.
            EXPECT_TRUE(events[1].text.starts_with(c.message->substr(0, c.message->size() - 2)))
                << events[1].text;
        } else {
            // Time for an unwanted second event to arrive before the count is checked.
            std::this_thread::sleep_for(300ms);
            EXPECT_EQ(inbox.copy().size(), 1u) << c.mode;
        }
        // The events may come before the registry has dropped the process, so its removal is
        // polled for.
        for (int i = 0; i < 100 && players::running(pid); ++i) std::this_thread::sleep_for(10ms);
        EXPECT_FALSE(players::running(pid)) << c.mode;
    }
}

TEST_F(FakePlayer, CookieInEnvironmentNeverInCommandLine) {
    const fs::path out = runtime.path / "seen";
    ::setenv("FAKE_OUT", out.c_str(), 1);
    ::setenv("VINDLE_LAUNCHER_STARTING", "/inherited/should/go", 1);
    // The test has just put a starting path into its own environment, as if the launcher had
    // itself been started by a launcher. The child must see the new path and not that one.
    uint32_t pid = start("env", "", std::string("G"), std::string("CF_Authorization=secret"));
    ::unsetenv("VINDLE_LAUNCHER_STARTING");
    ASSERT_NE(pid, 0u);
    for (int i = 0; i < 300 && !fs::exists(out.string() + ".env"); ++i) std::this_thread::sleep_for(10ms);
    // The file exists as soon as it is opened, so the fake player gets a moment more to finish
    // writing it.
    std::this_thread::sleep_for(100ms);
    const std::string cmdline = slurp(fs::path("/proc") / std::to_string(pid) / "cmdline");
    // /proc gives an empty command line for a process that has ended, and the search for the
    // secret would then pass without having tested anything.
    EXPECT_FALSE(cmdline.empty());
    EXPECT_EQ(cmdline.find("secret"), std::string::npos);
    const std::string env = slurp(out.string() + ".env");
    EXPECT_NE(env.find("VINDLE_LAUNCHER_COOKIE=CF_Authorization=secret; Path=/; Domain=games.example\n"),
              std::string::npos)
        << env;
    EXPECT_EQ(env.find("/inherited/should/go"), std::string::npos);
    // Only the folder is compared, since the file's name depends on the process id and the
    // starting id.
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
    // The stubborn player ignores the polite request, so close_all has to use up nearly all of its
    // 1500 ms; 100 ms are allowed for timing.
    EXPECT_GE(took, 1400ms);
    // After the kill, the waiter still has to collect the processes and take them off the
    // registry.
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
    // The path is set but cannot be executed. That failure comes back from start_player itself
    // with the system's error text, not later as an event.
    Player broken{fs::path("/nonexistent/vindle"), {}};
    r = start_player(broken, req, movies, std::nullopt, inbox.proxy(), 2);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Couldn't start Vindle: No such file or directory");
    fs::path folder = runtime.path / "vindle-launcher" / "starting";
    EXPECT_TRUE(!fs::exists(folder) || fs::is_empty(folder)) << "no starting file left";
}

#include "desktop/launcher/protocol.hpp"

TEST(PageProtocol, Origins) {
    // An origin is the scheme, host and port without the path. The default port is dropped, so
    // ":443" disappears while ":8443" stays, and an IPv6 host keeps its brackets.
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
    // A message is the token, a newline and the body. The sender's address is reduced to its
    // origin first, so path and query do not matter, but another port on the same host is refused,
    // as is a missing or shortened token.
    EXPECT_EQ(accept_message(origin, token, "http://127.0.0.1:8000/gamelauncher?x", "abc123\nclear"),
              "clear");
    EXPECT_FALSE(accept_message(origin, token, "http://127.0.0.1:8001/other", "abc123\nclear"));
    EXPECT_FALSE(accept_message(origin, token, "http://127.0.0.1:8000/gamelauncher", "clear"));
    EXPECT_FALSE(accept_message(origin, token, "http://127.0.0.1:8000/gamelauncher", "abc12\nclear"));
    EXPECT_FALSE(accept_message("", "", "http://127.0.0.1:8000/", "\nclear"));
}

TEST(PageProtocol, MessageLines) {
    using K = LauncherEvent::Kind;
    // Carriage returns and blank trailing lines are stripped, and fields left out stay unset
    // instead of becoming empty text.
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

    // Each line is split at its tab. A line without one is skipped without spoiling the rest, and
    // spaces around a title are kept.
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
    // Overlong text is shortened, not refused: 1500 characters become 1000 and a 150-character
    // name becomes 100.
    auto report = interop_request("report\n{\"game\":\"quest\",\"reason\":\"slow\",\"description\":\"" +
                                  long_text + "\",\"gamechar\":\"" + long_name + "\"}");
    ASSERT_TRUE(report);
    EXPECT_EQ(report->form.description.size(), 1000u);
    EXPECT_EQ(report->form.gamechar.size(), 100u);
    std::string accents;
    // Each of these characters takes two bytes. 1001 of them are 2002 bytes, and cutting to 1000
    // characters leaves 2000 bytes with no character split in half.
    for (int i = 0; i < 1001; ++i) accents += "\xC3\xA9";
    auto wide =
        interop_request("report\n{\"game\":\"g\",\"reason\":\"other\",\"description\":\"" + accents + "\"}");
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->form.description.size(), 2000u) << "cut at 1000 characters, not bytes";
    // A report needs a known reason and a text for the game; "bored" and the number 1 both fail.
    EXPECT_FALSE(interop_request("report\n{\"game\":\"g\",\"reason\":\"bored\"}"));
    EXPECT_FALSE(interop_request("report\n{\"game\":1,\"reason\":\"slow\"}"));
    EXPECT_FALSE(interop_request("report\nnot json"));
    // A preview is more lenient than a report and takes a reason that is not among the known ones.
    auto preview = interop_request("report-preview\n{\"game\":\"g\",\"reason\":\"r\"}");
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->form.reason, "r");
}

TEST(PageProtocol, Navigation) {
    // Web, data, blob and about addresses may load in the window. A movie is refused even over
    // https, other schemes go to the system, and what does not parse is refused.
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
    // Entries are separated by commas and trimmed. "b" has no equals sign and is left out, and the
    // quote in c's value is escaped so that it cannot end the string in the script.
    EXPECT_EQ(game_urls_script(" a = https://h/a ,b,c=x\"y"), "{\"a\": \"https://h/a\", \"c\": \"x\\\"y\"}");
    EXPECT_EQ(js_string("a\"b\\c\n"), "\"a\\\"b\\\\c\\n\"");
    std::string s = page_script({"http://127.0.0.1:1", "tok", true, false});
    EXPECT_NE(s.find("location.origin !== \"http://127.0.0.1:1\""), std::string::npos);
    EXPECT_NE(s.find("const TOKEN = \"tok\""), std::string::npos);
    EXPECT_NE(s.find("[\"wont_start\",\"Game won't start\"]"), std::string::npos);
    // No placeholder name may be left anywhere in the finished script, so a new one has to be
    // filled in and added to this list as well.
    for (const char* name : {"LAUNCHER_ORIGIN", "LAUNCHER_TOKEN", "INTEROP_VERSION", "STARTING_TIMEOUT_MS",
                             "GAME_URLS", "SMOOTH_MOTION", "AUTO_SCALE", "REPORT_REASONS"})
        EXPECT_EQ(s.find(name), std::string::npos) << name;
    // The optional call does nothing on a page that has not defined the function, and a missing
    // name is written as null.
    EXPECT_EQ(starting_script("https://h/g", std::nullopt, false),
              "window.vindleStarting?.(\"https://h/g\", null, false)");
}

TEST(PlayerPreferences, SmoothMotionAndAutoScaleKeepOtherKeys) {
    TempDir dir;
    ::setenv("XDG_CONFIG_HOME", dir.path.c_str(), 1);
    // With no preferences file yet, smooth motion is off and automatic scaling is on.
    EXPECT_FALSE(smooth_motion());
    EXPECT_TRUE(auto_scale());
    fs::create_directories(dir.path / "vindle");
    // The file has a comment, a key the launcher does not set and a value of the wrong type, so it
    // shows both how reading falls back and what writing keeps.
    std::ofstream(dir.path / "vindle" / "preferences.toml")
        << "# mine\nvolume = 0.5\nframe_interpolation = \"true\"\n";
    EXPECT_FALSE(smooth_motion()) << "a text is not a boolean";
    ASSERT_TRUE(set_smooth_motion(true));
    ASSERT_TRUE(set_auto_scale(false));
    EXPECT_TRUE(smooth_motion());
    EXPECT_FALSE(auto_scale());
    const std::string text = slurp(dir.path / "vindle" / "preferences.toml");
    // Setting a value edits the file in place: the user's comment and the other key must survive
    // both writes.
    EXPECT_NE(text.find("# mine"), std::string::npos) << text;
    EXPECT_NE(text.find("volume = 0.5"), std::string::npos) << text;
    ::unsetenv("XDG_CONFIG_HOME");
}
