// Movie sockets against loopback peers made by the tests.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "frontend-utils/backends/navigator/socket.hpp"
#include "frontend-utils/backends/navigator/tests/support.hpp"

namespace vindle::frontend_utils {
namespace {

using namespace std::chrono_literals;
using test::Backend;

// A listening socket on 127.0.0.1 with a free port.
struct Listener {
    int fd = -1;
    uint16_t port = 0;
    Listener() {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd, 4);
        // The address went to bind with port 0, which lets the kernel pick a free port, so the
        // number is known only after asking for it back. It arrives in network byte order and is
        // stored in host order.
        socklen_t len = sizeof addr;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        port = ntohs(addr.sin_port);
    }
    ~Listener() { ::close(fd); }
    // Blocks until a peer connects. The returned descriptor belongs to the caller, since the
    // destructor closes only the listening one.
    int accept() const { return ::accept(fd, nullptr, nullptr); }
};

// Gives a port that had a listener a moment ago and has none now, so that a connection to it is
// refused at once.
uint16_t refused_port() {
    Listener l;
    uint16_t port = l.port;
    return port;  // closed when `l` goes
}

// The player's side of one socket. It starts with both ends of two channels; connect() hands the
// backend the reading end of outgoing and the writing end of events, and the test keeps the other
// two.
struct Movie {
    SocketHandle handle{7, 1};
    Receiver<std::vector<uint8_t>> outgoing_rx;
    Sender<std::vector<uint8_t>> outgoing;
    Receiver<SocketAction> events;
    Sender<SocketAction> events_tx;

    Movie() : Movie(channel<std::vector<uint8_t>>(), channel<SocketAction>()) {}
    // channel() returns its two ends as a pair, so the default constructor delegates here to give
    // each pair a name from which both halves can be moved.
    Movie(std::pair<Sender<std::vector<uint8_t>>, Receiver<std::vector<uint8_t>>> out,
          std::pair<Sender<SocketAction>, Receiver<SocketAction>> ev)
        : outgoing_rx(std::move(out.second)),
          outgoing(std::move(out.first)),
          events(std::move(ev.second)),
          events_tx(std::move(ev.first)) {}

    // Works once per Movie, because the channel ends are moved away. Bytes sent to outgoing
    // beforehand stay in the channel and travel with its receiver.
    void connect(ExternalNavigatorBackend& b, std::string host, uint16_t port,
                 std::chrono::milliseconds timeout = 5s) {
        b.connect_socket(std::move(host), port, timeout, handle, std::move(outgoing_rx),
                         std::move(events_tx));
    }
    // The next action, waiting up to 5 s.
    std::optional<SocketAction> next(Backend* b = nullptr) {
        auto until = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < until) {
            // Work queued on the executor runs on this thread only when it is driven here. The 10
            // ms wait below is short so that the loop keeps coming back to it.
            if (b) b->executor->run_until_idle();
            if (auto a = events.recv_timeout(10ms)) return a;
        }
        return std::nullopt;
    }
    // Takes one action off the channel. Silence and an action of another kind both give nullopt,
    // so a comparison with any state fails in either case.
    std::optional<ConnectionState> connect_state(Backend* b = nullptr) {
        auto a = next(b);
        if (!a) return std::nullopt;
        auto* c = std::get_if<SocketAction::Connect>(&a->value);
        if (!c) return std::nullopt;
        EXPECT_EQ(c->handle, handle);
        return c->state;
    }
};

Backend backend(SocketMode mode, std::set<std::string> allowed = {}) {
    NavigatorOptions options(*url::Url::parse("https://host/"));
    options.socket_mode = mode;
    options.socket_allowed = std::move(allowed);
    return Backend(std::move(options));
}

// Returns only at the end of the stream or on an error, so it blocks for as long as the other side
// keeps its sending direction open.
std::string read_all(int fd) {
    std::string out;
    char buf[1024];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, size_t(n));
    return out;
}

TEST(Sockets, AllowListedPeerConnectsWithoutAskingAndEchoes) {
    Listener peer;
    // The mode denies by default, so only the host:port entry in the list can let this connection
    // through.
    auto b = backend(SocketMode::Deny, {"127.0.0.1:" + std::to_string(peer.port)});
    Movie movie;
    // Queued before the connection: they go out together, in order.
    movie.outgoing.send({'a', 'b'});
    movie.outgoing.send({'c'});
    movie.outgoing.send({'d', 'e', 'f'});
    movie.connect(*b.navigator, "127.0.0.1", peer.port);
    int conn = peer.accept();
    ASSERT_GE(conn, 0);
    EXPECT_EQ(movie.connect_state(), ConnectionState::Connected);
    char buf[16] = {};
    std::size_t got = 0;
    // TCP keeps the order of bytes but not the borders between messages, so the three sends (2 + 1
    // + 3 bytes) may come in any number of reads.
    while (got < 6) {
        ssize_t n = ::read(conn, buf + got, sizeof buf - got);
        ASSERT_GT(n, 0);
        got += size_t(n);
    }
    EXPECT_EQ(std::string(buf, got), "abcdef");

    // A long answer arrives in reads of at most 4096 bytes.
    std::string big(10000, 'x');
    ASSERT_EQ(::write(conn, big.data(), big.size()), ssize_t(big.size()));
    // 10000 bytes need at least three actions, for example 4096 + 4096 + 1808, so sizes are summed
    // and not the actions counted.
    std::size_t received = 0;
    while (received < big.size()) {
        auto a = movie.next();
        ASSERT_TRUE(a.has_value());
        auto* d = std::get_if<SocketAction::Data>(&a->value);
        ASSERT_NE(d, nullptr);
        EXPECT_LE(d->bytes.size(), 4096u);
        received += d->bytes.size();
    }
    EXPECT_EQ(received, big.size());

    // The peer closes: the player hears of it.
    ::close(conn);
    auto closed = movie.next();
    ASSERT_TRUE(closed.has_value());
    EXPECT_TRUE(std::holds_alternative<SocketAction::Close>(closed->value));
    EXPECT_EQ(std::get<SocketAction::Close>(closed->value).handle, movie.handle);
}

TEST(Sockets, PlayerClosingEndsTheStreamWithoutACloseAction) {
    Listener peer;
    auto b = backend(SocketMode::Allow);
    Movie movie;
    movie.connect(*b.navigator, "127.0.0.1", peer.port);
    int conn = peer.accept();
    ASSERT_EQ(movie.connect_state(), ConnectionState::Connected);
    // The only sender is destroyed right after this send, so the test also shows that bytes still
    // queued are delivered before the stream ends.
    movie.outgoing.send({'b', 'y', 'e'});
    { auto gone = std::move(movie.outgoing); }
    EXPECT_EQ(read_all(conn), "bye");  // then the end of the stream
    ::close(conn);
    EXPECT_FALSE(movie.events.recv_timeout(200ms).has_value());
}

TEST(Sockets, RefusalsFailTheConnection) {
    // The peer does listen, so a failure below comes from the permission check and not from a
    // missing server.
    Listener peer;
    std::string port = std::to_string(peer.port);
    struct Case {
        SocketMode mode;
        std::set<std::string> allowed;
        const char* host;
    } cases[] = {
        {SocketMode::Deny, {}, "127.0.0.1"},
        {SocketMode::Ask, {}, "127.0.0.1"},  // the scripted host says no
        {SocketMode::Deny, {"LOCALHOST:" + port}, "localhost"},
        {SocketMode::Deny, {"127.0.0.1:0" + port}, "127.0.0.1"},
    };
    for (auto& c : cases) {
        auto b = backend(c.mode, c.allowed);
        Movie movie;
        movie.connect(*b.navigator, c.host, peer.port);
        // The backend is passed so that its executor runs while waiting, which the Ask case needs
        // for its answer.
        EXPECT_EQ(movie.connect_state(&b), ConnectionState::Failed) << c.host;
    }
}

TEST(Sockets, UnreachablePeersFailOrTimeOut) {
    auto b = backend(SocketMode::Allow);
    Movie refused;
    refused.connect(*b.navigator, "127.0.0.1", refused_port());
    EXPECT_EQ(refused.connect_state(), ConnectionState::Failed);

    Movie no_time;
    // With no time allowed the result must be TimedOut, which the player can tell apart from
    // Failed.
    no_time.connect(*b.navigator, "localhost", 9, 0ms);
    EXPECT_EQ(no_time.connect_state(), ConnectionState::TimedOut);

    // Names under .invalid are reserved and never resolve. connect_tcp is called directly because
    // its error carries a text, while the player's action is checked only for a state. It takes a
    // point in time, not a duration.
    auto missing = connect_tcp("no-such-host.invalid", 80, std::chrono::steady_clock::now() + 5s);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().text, "no-such-host.invalid has no address");
}

// socat as the peer: an echo server, and a silent one that accepts and never
// writes. Each is started on a free port and waited for.
class Socat {
public:
    explicit Socat(const std::string& what) {
        {
            // The inner scope closes this listener before socat starts, since socat could not bind
            // a port that is still being listened on.
            Listener free;
            port = free.port;
        }
        // With fork each connection gets its own child, so the probe connection below does not use
        // up the server.
        const std::string listen = "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr,fork";
        std::vector<std::string> args{"socat", listen, what};
        // The pointers refer into the strings of args, which must stay unchanged until the spawn;
        // the list has to end with a null pointer.
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // In a process group of its own, so that stopping it also ends the
        // children that serve its connections.
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        // Group 0 means a new group whose id equals the child's pid, which is why stop() can
        // signal the negated pid.
        posix_spawnattr_setpgroup(&attr, 0);
        if (posix_spawnp(&pid_, "socat", nullptr, &attr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawnattr_destroy(&attr);
        // Ready once a connection is accepted.
        for (int i = 0; i < 200 && pid_ > 0; ++i) {
            // Each try uses a fresh socket, as one whose connect failed cannot be relied on for
            // another. With 200 tries 10 ms apart, the wait lasts about two seconds at least
            // before ready stays false.
            int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            addr.sin_port = htons(port);
            const bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
            ::close(fd);
            if (up) {
                ready = true;
                break;
            }
            std::this_thread::sleep_for(10ms);
        }
    }
    ~Socat() { stop(); }
    // May be called twice, as tests stop the server early and the destructor calls it again: pid_
    // becomes -1 after the first time. Waiting for the process ensures that it has exited on
    // return.
    void stop() {
        if (pid_ > 0) {
            ::kill(-pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
    uint16_t port = 0;
    bool ready = false;

private:
    pid_t pid_ = -1;
};

bool have_socat() { return std::system("socat -V > /dev/null 2>&1") == 0; }

TEST(Sockets, SocatEchoServerSendsBackWhatTheMovieWrote) {
    if (!have_socat()) GTEST_SKIP() << "socat missing";
    Socat echo("PIPE");
    ASSERT_TRUE(echo.ready);
    auto b = backend(SocketMode::Allow);
    Movie movie;
    movie.connect(*b.navigator, "127.0.0.1", echo.port);
    ASSERT_EQ(movie.connect_state(), ConnectionState::Connected);
    std::string sent;
    for (int i = 0; i < 50; ++i) {
        // Ten parts of 10 bytes and forty of 11 make 540; with the 9000 below, 9540 bytes must
        // come back, more than two full reads.
        std::string part = "message " + std::to_string(i) + ";";
        sent += part;
        movie.outgoing.send(std::vector<uint8_t>(part.begin(), part.end()));
    }
    std::string big(9000, 'z');
    sent += big;
    movie.outgoing.send(std::vector<uint8_t>(big.begin(), big.end()));
    std::string got;
    while (got.size() < sent.size()) {
        auto a = movie.next();
        ASSERT_TRUE(a.has_value()) << got.size() << " of " << sent.size();
        auto* d = std::get_if<SocketAction::Data>(&a->value);
        ASSERT_NE(d, nullptr);
        EXPECT_LE(d->bytes.size(), 4096u);
        got.append(d->bytes.begin(), d->bytes.end());
    }
    EXPECT_EQ(got, sent);
    // The server goes away: the movie hears the close.
    echo.stop();
    auto closed = movie.next();
    ASSERT_TRUE(closed.has_value());
    EXPECT_TRUE(std::holds_alternative<SocketAction::Close>(closed->value));
}

TEST(Sockets, SocatSilentServerKeepsTheConnectionQuiet) {
    if (!have_socat()) GTEST_SKIP() << "socat missing";
    // The sleep neither reads nor writes, and its 5 seconds outlast the 300 ms of quiet checked
    // below.
    Socat silent("EXEC:sleep 5");
    ASSERT_TRUE(silent.ready);
    auto b = backend(SocketMode::Allow);
    Movie movie;
    movie.outgoing.send({'h', 'i'});
    movie.connect(*b.navigator, "127.0.0.1", silent.port);
    ASSERT_EQ(movie.connect_state(), ConnectionState::Connected);
    // Nothing comes, and nothing ends the connection.
    EXPECT_FALSE(movie.events.recv_timeout(300ms).has_value());
    // A port nobody listens on any more is refused.
    const uint16_t port = silent.port;
    silent.stop();
    // A second Movie is needed because the first has already given its channel ends away.
    Movie refused;
    refused.connect(*b.navigator, "127.0.0.1", port);
    EXPECT_EQ(refused.connect_state(), ConnectionState::Failed);
}

TEST(Sockets, AddressesAlternateFamilies) {
    std::vector<std::pair<int, int>> addresses{{6, 1}, {6, 2}, {4, 3}, {4, 4}, {4, 5}};
    auto same = [](auto a, auto b) { return a.first == b.first; };
    // Families take turns, starting with that of the first address and keeping the order within
    // each: 6/1, 4/3, 6/2, 4/4. Family 6 is then used up, so 4/5 follows directly.
    std::vector<std::pair<int, int>> expected{{6, 1}, {4, 3}, {6, 2}, {4, 4}, {4, 5}};
    EXPECT_EQ(interleave_addresses(addresses, same), expected);
}

}  // namespace
}  // namespace vindle::frontend_utils
