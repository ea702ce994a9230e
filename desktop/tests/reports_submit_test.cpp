// Submission of problem reports to a stand-in tracker: Python's http.server in
// ssl on 127.0.0.1, with a certificate made by `openssl req` as the trusted
// authority. The server checks the request's headers and the fourteen fields
// (order, types, limits by Python's len) and answers as each case asks.

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "desktop/launcher/reports.hpp"
#include "desktop/reports/reportnow.hpp"
#include "desktop/reports/system.hpp"
#include "desktop/tests/shell_test_util.hpp"

// Handed to the spawned server so that it runs with this process's environment.
extern char** environ;

namespace fs = std::filesystem;
namespace r = vindle::reports;
namespace rn = vindle::reports::reportnow;
using vindle::desktop::testing::read;
using vindle::desktop::testing::TempDir;
using vindle::desktop::testing::write;

namespace {

// One server process and its folder `state_` serve the whole suite. A test sets the next answer in
// mode.json and reads back what arrived from requests.jsonl, while `folder_` is the reports folder
// of that one test and holds last-send and its lock. The sends themselves go over real TLS to the
// port the server printed.
class Tracker : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        state_ = new TempDir();
        const fs::path dir = state_->path;
        // The certificate signs itself, so the same file serves as the server's certificate and
        // the client's authority. The host is an address, hence the IP entry in subjectAltName.
        const std::string cmd =
            "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
            "-addext subjectAltName=IP:127.0.0.1 -keyout " +
            (dir / "key.pem").string() + " -out " + (dir / "cert.pem").string() + " >/dev/null 2>&1";
        // An early return leaves port_ at 0, and SetUp then fails each test with a message.
        if (std::system(cmd.c_str()) != 0) return;
        int fds[2];
        if (::pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The server's standard output becomes the pipe's write end, through which it reports its
        // port.
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        std::vector<std::string> args{"python3", REPORT_TRACKER, (dir / "cert.pem").string(),
                                      (dir / "key.pem").string(), dir.string()};
        std::vector<char*> argv;
        // argv points into the strings of `args`, so `args` must stay as it is until the spawn.
        // The list ends with a null pointer, as exec requires.
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        // The parent's write end is closed by now. If the server dies before printing a port, the
        // read meets the end of the file instead of waiting for good.
        FILE* out = ::fdopen(fds[0], "r");
        if (out && std::fscanf(out, "%d", &port_) != 1) port_ = 0;
        if (out) std::fclose(out);
    }
    // The server is stopped and waited for before its folder goes.
    static void TearDownTestSuite() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        delete state_;
    }
    void SetUp() override {
        ASSERT_GT(port_, 0) << "the stand-in tracker did not start";
        // The server outlives each test, so its files are cleared here; otherwise the last test's
        // answer and requests would count in this one.
        fs::remove(state_->path / "mode.json");
        fs::remove(state_->path / "requests.jsonl");
        fs::remove(state_->path / "gets.txt");
    }
    // `scale` stands for one second of the real limits: the default gives 10 s to connect and 30 s
    // each for head and body.
    static rn::Tracker tracker(std::chrono::milliseconds scale = std::chrono::milliseconds(1000)) {
        rn::Tracker t;
        t.base_url = fmt::format("https://127.0.0.1:{}", port_);
        t.ca_file = (state_->path / "cert.pem").string();
        t.connect_timeout = scale * 10;
        t.head_timeout = scale * 30;
        t.body_timeout = scale * 30;
        return t;
    }
    // The answer stays in force for later sends until another one is written.
    static void answer(const nlohmann::json& mode) { write(state_->path / "mode.json", mode.dump()); }
    // One JSON document per line in order of arrival. No file means that no request came, which
    // gives an empty list.
    static std::vector<nlohmann::json> requests() {
        std::vector<nlohmann::json> out;
        std::istringstream in(
            fs::exists(state_->path / "requests.jsonl") ? read(state_->path / "requests.jsonl") : "");
        for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line));
        return out;
    }
    static r::Report report() {
        r::Report rep =
            r::Report::make("bcrm", "3.5.0", std::string(40, 'c'), std::chrono::system_clock::now());
        rep.reason = "graphics";
        // Quotes, a two-byte character and a control character are in the message so that a slip
        // in JSON escaping shows when the server reads the body.
        rep.crash = r::Crash{std::nullopt, "a.cpp:1", std::string(600, 'm') + " \"caf\xC3\xA9\" \x01"};
        return rep;
    }
    // Each text is longer than its field allows, so the server's limit checks test the cutting:
    // 1500 characters against 1000 for the description, 150 against 100 for the character.
    static r::ReportExtras extras() {
        r::ReportExtras x;
        x.description = std::string(1500, 'd');
        for (int i = 0; i < 150; ++i) x.character += "\xC3\xA9";  // 150 characters of two bytes
        x.crash_text = std::string(3000, 't');
        return x;
    }
    // Uses the real clock, so a second send in the same test falls within the waiting time unless
    // last-send is removed or was not written.
    rn::Outcome send(const rn::Tracker& t) {
        return rn::submit(folder_.path, report(), extras(), "0123456789abcdef0123456789abcdef",
                          std::chrono::system_clock::now(), t);
    }
    TempDir folder_;
    static TempDir* state_;
    static pid_t pid_;
    static int port_;
};

TempDir* Tracker::state_ = nullptr;
pid_t Tracker::pid_ = -1;
int Tracker::port_ = 0;

// Null when the outcome is of another kind. The pointer leads into `o`, so keep the outcome in a
// variable if the pointer is used after the statement.
template <class T>
const T* as(const rn::Outcome& o) {
    return std::get_if<T>(&o);
}

TEST_F(Tracker, SentWithItsIdAndTheFourteenFieldsChecked) {
    // What counts as the id: an empty or null one is passed over for the next member, so
    // {"id":"","bugID":4711} gives "4711", and a number becomes text. A usable "id" wins over
    // "bugID". A body that isn't JSON, or names no id, still counts as sent, just without a
    // number.
    struct Case {
        std::string body;
        std::optional<std::string> id;
    } cases[] = {
        {R"({"id":"","bugID":4711})", "4711"},
        {R"({"ID":12})", "12"},
        {R"({"reportID":"R-9","id":null})", "R-9"},
        {R"({"id":"abc","bugID":1})", "abc"},
        {"thanks", std::nullopt},
        {R"({"other":1})", std::nullopt},
    };
    for (const auto& c : cases) {
        // Each success writes last-send; left there, it would turn the next case into TooSoon.
        fs::remove(folder_.path / "last-send");
        answer({{"status", 200}, {"body", c.body}});
        const rn::Outcome o = send(tracker());
        const auto* sent = as<rn::Sent>(o);
        ASSERT_NE(sent, nullptr) << c.body;
        EXPECT_EQ(sent->id, c.id) << c.body;
    }
    const auto reqs = requests();
    ASSERT_EQ(reqs.size(), std::size(cases));
    for (const auto& req : reqs) EXPECT_TRUE(req["ok"].get<bool>()) << req["errors"].dump();
    const auto& f = reqs[0]["fields"];
    EXPECT_EQ(reqs[0]["agent"], "KelmoLauncher/3.5.0");
    EXPECT_EQ(f["appID"], 1);
    EXPECT_EQ(f["shortDesc"], "Graphics look wrong: Bramblecrest Realms");
    EXPECT_EQ(f["problemDesc"].get<std::string>().size(), 1000u);
    EXPECT_EQ(f["gamechar"].get<std::string>().size(), 200u);  // 100 characters of two bytes
    EXPECT_EQ(f["deviceID"], "0123456789abcdef0123456789abcdef");
    // The time of the send is kept, and the next one within 180 s waits.
    const std::string last = read(folder_.path / "last-send");
    EXPECT_EQ(last.find('\n'), std::string::npos);
    EXPECT_NE(as<rn::TooSoon>(send(tracker())), nullptr);
    // The count has not grown, so TooSoon was decided from the file without asking the server.
    EXPECT_EQ(requests().size(), std::size(cases));
}

// The launcher page's Send: the form's parts gathered and submitted, the
// outcome handed back as the page's result text.
TEST_F(Tracker, LauncherPageSendAnswersWithTheTrackersId) {
    namespace lr = vindle::desktop::launcher::reports;
    // `where` keeps a pointer to this, so it has to outlive the calls below.
    const rn::Tracker t = tracker();
    lr::SendPlaces where;
    where.places = {folder_.path, std::nullopt, "3.5.0", std::chrono::system_clock::now()};
    where.device_id = "0123456789abcdef0123456789abcdef";
    where.tracker = &t;
    answer({{"status", 200}, {"body", R"({"bugID":4711})"}});
    auto done = lr::report_answer(where, {"quest", "sound", "no music", "Hero"});
    EXPECT_EQ(done.kind, vindle::desktop::launcher::LauncherEvent::Kind::ReportDone);
    EXPECT_EQ(done.text, R"({"status":"sent","id":"4711"})");
    const auto reqs = requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_TRUE(reqs[0]["ok"].get<bool>()) << reqs[0]["errors"].dump();
    EXPECT_EQ(reqs[0]["fields"]["problemDesc"], "no music");
    EXPECT_EQ(reqs[0]["fields"]["gamechar"], "Hero");
    EXPECT_EQ(lr::report_answer(where, {"quest", "sound", "again", ""}).text, R"({"status":"wait"})");
    answer({{"status", 500}, {"body", "oops"}});
    // Without this the page would answer "wait" and the 500 would never be asked for.
    fs::remove(folder_.path / "last-send");
    EXPECT_EQ(lr::report_answer(where, {"quest", "sound", "", ""}).text,
              R"({"status":"failed","message":"the server answered 500"})");
}

TEST_F(Tracker, RejectedBusyFailedAndRedirect) {
    answer({{"status", 400}, {"body", R"({"message":"bad field"})"}});
    const rn::Outcome rejected = send(tracker());
    ASSERT_NE(as<rn::Rejected>(rejected), nullptr);
    EXPECT_EQ(as<rn::Rejected>(rejected)->message, "bad field");
    // A plain text body becomes the message too: trimmed first, then cut to 300 of its 400
    // characters.
    answer({{"status", 400}, {"body", "  " + std::string(400, 'x') + "\n"}, {"content_type", "text/plain"}});
    const rn::Outcome long_text = send(tracker());
    ASSERT_NE(as<rn::Rejected>(long_text), nullptr);
    EXPECT_EQ(as<rn::Rejected>(long_text)->message, std::string(300, 'x'));
    answer({{"status", 429}, {"body", ""}});
    EXPECT_NE(as<rn::Busy>(send(tracker())), nullptr);
    answer({{"status", 500}, {"body", "oops"}});
    const rn::Outcome failed = send(tracker());
    ASSERT_NE(as<rn::Failed>(failed), nullptr);
    EXPECT_EQ(as<rn::Failed>(failed)->message, "the server answered 500");
    // A redirect is an answer like any other: never followed.
    answer(
        {{"status", 302}, {"body", ""}, {"location", fmt::format("https://127.0.0.1:{}/elsewhere", port_)}});
    const rn::Outcome moved = send(tracker());
    ASSERT_NE(as<rn::Failed>(moved), nullptr);
    EXPECT_EQ(as<rn::Failed>(moved)->message, "the server answered 302");
    // A followed redirect would have shown up here as a GET.
    EXPECT_FALSE(fs::exists(state_->path / "gets.txt"));
    // Failed sends leave no time behind. That is also why the five sends above could follow one
    // another without a wait.
    EXPECT_FALSE(fs::exists(folder_.path / "last-send"));
    EXPECT_EQ(requests().size(), 5u);
}

TEST_F(Tracker, SlowAnswersTimeOutAndLongOnesAreCut) {
    using namespace std::chrono;
    // Time-outs scaled down to a tenth: 1 s for the connection, 3 s for the head and 3 s for the body.
    answer({{"status", 200}, {"body", R"({"id":1})"}, {"head_delay", 8}});
    auto t0 = steady_clock::now();
    const rn::Outcome slow_head = send(tracker(milliseconds(100)));
    ASSERT_NE(as<rn::Failed>(slow_head), nullptr);
    EXPECT_EQ(as<rn::Failed>(slow_head)->message, "the server did not answer in time");
    // The server holds its answer for 8 s and the limit is 3 s. Ending before 6.5 s shows that the
    // time-out ended the send, not the late answer.
    EXPECT_LT(steady_clock::now() - t0, milliseconds(6500));
    answer({{"status", 200}, {"body", R"({"id":2})"}, {"body_delay", 8}});
    t0 = steady_clock::now();
    const rn::Outcome slow_body = send(tracker(milliseconds(100)));
    ASSERT_NE(as<rn::Failed>(slow_body), nullptr) << (as<rn::Sent>(slow_body) ? "sent" : "");
    // A late body has its own message, which tells it from a late head.
    EXPECT_EQ(as<rn::Failed>(slow_body)->message, "the server's answer did not arrive in time");
    EXPECT_LT(steady_clock::now() - t0, milliseconds(6500));
    EXPECT_FALSE(fs::exists(folder_.path / "last-send"));
    // An answer of 640 KiB is read to its first 64 KiB: a 400's message shows its start.
    answer({{"status", 400}, {"body", "0123456789"}, {"repeat", 65536}, {"content_type", "text/plain"}});
    const rn::Outcome big = send(tracker());
    ASSERT_NE(as<rn::Rejected>(big), nullptr);
    EXPECT_EQ(as<rn::Rejected>(big)->message.substr(0, 10), "0123456789");
}

TEST_F(Tracker, TheCertificateIsAlwaysChecked) {
    rn::Tracker untrusted = tracker();
    // With no authority given, the system's own list decides, and the test's self-signed
    // certificate isn't on it.
    untrusted.ca_file.reset();
    const rn::Outcome o = send(untrusted);
    ASSERT_NE(as<rn::Failed>(o), nullptr);
    EXPECT_FALSE(as<rn::Failed>(o)->message.empty());
    // The handshake failed before the request was written, so the report's contents did not go
    // out.
    EXPECT_TRUE(requests().empty());
    // Plain HTTP only to the loopback host; anywhere else it is refused before any connection.
    rn::Tracker plain = tracker();
    // Names under .invalid do not resolve. The message checked below is about the address's
    // scheme, so the refusal came before any lookup.
    plain.base_url = "http://example.invalid";
    const rn::Outcome refused = send(plain);
    ASSERT_NE(as<rn::Failed>(refused), nullptr);
    EXPECT_NE(as<rn::Failed>(refused)->message.find("not an HTTPS address"), std::string::npos);
}

TEST_F(Tracker, AClosedPortFails) {
    // A port that was free a moment ago.
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed port asks the system for a free one. getsockname reads which it was, and closing
    // the socket leaves nobody listening there.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    rn::Tracker closed = tracker();
    closed.base_url = fmt::format("https://127.0.0.1:{}", ntohs(a.sin_port));
    const rn::Outcome o = send(closed);
    ASSERT_NE(as<rn::Failed>(o), nullptr);
    EXPECT_FALSE(as<rn::Failed>(o)->message.empty());
}

TEST_F(Tracker, TwoSendersAtOnceSendOnce) {
    // The second's delay keeps the first send under way while the other three arrive.
    answer({{"status", 200}, {"body", R"({"id":5})"}, {"head_delay", 1}});
    // Busy is counted by neither sum below, so a slot that no thread filled would show.
    std::vector<rn::Outcome> outcomes(4, rn::Outcome(rn::Busy{}));
    std::vector<std::thread> threads;
    for (size_t i = 0; i < outcomes.size(); ++i)
        threads.emplace_back([&, i] { outcomes[i] = send(tracker()); });
    for (auto& t : threads) t.join();
    size_t sent = 0, too_soon = 0;
    for (const auto& o : outcomes) {
        sent += as<rn::Sent>(o) != nullptr;
        too_soon += as<rn::TooSoon>(o) != nullptr;
    }
    EXPECT_EQ(sent, 1u);
    // The other three waited for the first, then found the time it had just written.
    EXPECT_EQ(too_soon, 3u);
    EXPECT_EQ(requests().size(), 1u);
}

// Another process of the same reports folder holds "last-send.lock", as a
// maker between its check and its write does: this send waits and touches
// nothing. When that process dies (the system lets its lock go) after
// writing "last-send", this send reads its time and does not post.
TEST_F(Tracker, AnotherProcessHoldingTheSendLockIsWaitedForAndItsSendCounts) {
    answer({{"status", 200}, {"body", R"({"id":6})"}});
    // `ready` tells the parent that the child has the lock, and `go` tells the child to finish.
    int ready[2], go[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    const fs::path dir = folder_.path;
    // Worked out before the fork, so the child has little left to do but plain system calls.
    const std::string now = std::to_string(
        std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        // The child leaves through _exit or a signal on each path. Returning would run the rest of
        // the tests in it and delete the folders it shares with the parent.
        const int fd = ::open((dir / "last-send.lock").c_str(), O_RDWR | O_CREAT, 0600);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
        char c = 1;
        if (::write(ready[1], &c, 1) != 1) ::_exit(1);
        if (::read(go[0], &c, 1) != 1) ::_exit(1);
        // It sent its report and keeps the time, then dies without letting go itself.
        const int out = ::open((dir / "last-send").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || ::write(out, now.data(), now.size()) != ssize_t(now.size())) ::_exit(1);
        ::close(out);
        ::raise(SIGKILL);
        ::_exit(1);
    }
    ::close(ready[1]);
    ::close(go[0]);
    char c = 0;
    // The parent has closed its copy of the write end, so a child that fails early gives 0 here
    // and not an endless wait.
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    std::atomic<bool> done{false};
    rn::Outcome outcome = rn::Busy{};
    std::thread sender([&] {
        outcome = send(tracker());
        done = true;
    });
    // Long enough for a send that ignored the lock to have reached the local server.
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_FALSE(done.load());
    EXPECT_TRUE(requests().empty());
    EXPECT_FALSE(fs::exists(dir / "last-send"));
    ASSERT_EQ(::write(go[1], &c, 1), 1);
    int status = 0;
    ::waitpid(holder, &status, 0);
    // Death by SIGKILL shows that the system released the lock, as no code of the child could.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    // `outcome` is a plain variable, so it may be read only after the join.
    sender.join();
    ::close(ready[0]);
    ::close(go[1]);
    EXPECT_NE(as<rn::TooSoon>(outcome), nullptr);
    EXPECT_TRUE(requests().empty());
    // With the time gone, the lock the dead process left is free: the next send posts.
    fs::remove(dir / "last-send");
    EXPECT_NE(as<rn::Sent>(send(tracker())), nullptr);
    EXPECT_EQ(requests().size(), 1u);
}

TEST(ReportRateLimit, LastSendWindow) {
    const int64_t now = 1'000'000;
    // The window is 180 s on both sides of now. At 1000000, 999820 is 180 s old and limits while
    // 999819 does not; a time ahead of the clock limits up to 1000180, so a clock set back can't
    // block sending for long. A plus sign and surrounding white space are accepted. Text that
    // isn't a number, or is too large for one, does not limit.
    struct {
        std::string text;
        bool limited;
    } cases[] = {{"999820", true},   {"999819", false},
                 {"1000200", false}, {"1000180", true},
                 {"+999900", true},  {"  999900\n", true},
                 {"", false},        {"soon", false},
                 {"-5", false},      {"99999999999999999999999", false}};
    for (const auto& c : cases) EXPECT_EQ(rn::limited_by(c.text, now), c.limited) << c.text;
}

}  // namespace
