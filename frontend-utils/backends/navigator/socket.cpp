/*
 * Runs each of the movie's TCP connections on a thread of its own and reports what happens there
 * as SocketAction messages. The thread resolves the host and races connection attempts over its
 * addresses until one succeeds or the deadline passes. It then announces the connection and moves
 * bytes both ways in a poll loop until one side ends it. The player's side is reached only through
 * the two channels: bytes to send come in by the receiver, and results leave by the sender. A
 * Connect action comes before any Data or Close.
 */
#include "frontend-utils/backends/navigator/socket.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "base/log.hpp"

namespace vindle::frontend_utils {

namespace {

// How long an attempt runs alone before the next address is tried beside it.
constexpr auto ATTEMPT_DELAY = std::chrono::milliseconds(250);
// The most bytes one Data action carries. Longer input arrives as several actions.
constexpr std::size_t READ_SIZE = 4096;
std::shared_ptr<spdlog::logger> socket_log() { return logger("vindle_frontend_utils::navigator"); }

// Uses the system category so that the code compares equal to std::errc values.
// start_socket_thread relies on this to tell a timeout from other failures, whether the deadline
// here or the kernel reported it.
SocketError os_error(int e) {
    std::error_code code(e, std::system_category());
    return SocketError{code, loader::io_error_text(code)};
}

SocketError timed_out() { return os_error(ETIMEDOUT); }

int remaining_ms(std::chrono::steady_clock::time_point until) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    // Held at 0 because poll() takes a negative timeout as waiting without end.
    return static_cast<int>(std::max<int64_t>(0, left.count()));
}

// An own copy of a resolver result, large enough for any address family, so the resolver's list
// can be freed before connecting.
struct Address {
    sockaddr_storage storage{};
    socklen_t length = 0;
    int family = 0;
};

}  // namespace

// Returns a connected, non-blocking descriptor that the caller must close, or the reason there is
// none. On every way out, the attempts that did not win are closed.
std::expected<int, SocketError> connect_tcp(const std::string& host, uint16_t port,
                                            std::chrono::steady_clock::time_point deadline) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    std::string service = std::to_string(port);
    // An address literal is used as it is; names go to the system's resolver.
    std::string name = host;
    // The resolver doesn't take the brackets of an IPv6 literal, so "[::1]" is looked up as "::1".
    if (name.size() > 2 && name.front() == '[' && name.back() == ']') {
        name = name.substr(1, name.size() - 2);
    }
    int rc = ::getaddrinfo(name.c_str(), service.c_str(), &hints, &found);
    // getaddrinfo blocks and knows nothing of the deadline, so the time it took is checked as soon
    // as it returns.
    if (std::chrono::steady_clock::now() >= deadline) {
        if (found != nullptr) ::freeaddrinfo(found);
        return std::unexpected(timed_out());
    }
    std::vector<Address> addresses;
    if (rc == 0) {
        for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
            Address address;
            std::memcpy(&address.storage, a->ai_addr, a->ai_addrlen);
            address.length = a->ai_addrlen;
            address.family = a->ai_family;
            addresses.push_back(address);
        }
        ::freeaddrinfo(found);
    } else if (rc != EAI_NONAME && rc != EAI_NODATA) {
        return std::unexpected(
            SocketError{std::make_error_code(std::errc::host_unreachable), std::string(::gai_strerror(rc))});
    }
    if (addresses.empty()) {
        return std::unexpected(SocketError{std::make_error_code(std::errc::no_such_device_or_address),
                                           host + " has no address"});
    }
    addresses = interleave_addresses(addresses,
                                     [](const Address& a, const Address& b) { return a.family == b.family; });

    struct Attempt {
        int fd;
    };
    std::vector<Attempt> running;
    std::size_t next = 0;
    // The latest failure, returned if every address fails.
    std::optional<SocketError> last_error;
    auto close_all = [&] {
        for (const Attempt& a : running) ::close(a.fd);
        running.clear();
    };
    // Begins one attempt at the next address that accepts it. Addresses that fail at once are
    // passed over, so afterwards either an attempt was added or no address is left.
    auto start_next = [&] {
        while (next < addresses.size()) {
            const Address& address = addresses[next++];
            int fd = ::socket(address.family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (fd < 0) {
                last_error = os_error(errno);
                continue;
            }
            int r = ::connect(fd, reinterpret_cast<const sockaddr*>(&address.storage), address.length);
            // A non-blocking connect normally reports EINPROGRESS, and the outcome shows up later
            // in poll(). One that succeeds at once takes the same path, as its socket polls
            // writable.
            if (r == 0 || errno == EINPROGRESS) {
                running.push_back(Attempt{fd});
                return;
            }
            last_error = os_error(errno);
            ::close(fd);
        }
    };
    start_next();
    auto next_start = std::chrono::steady_clock::now() + ATTEMPT_DELAY;
    while (!running.empty() || next < addresses.size()) {
        if (running.empty()) {
            start_next();
            next_start = std::chrono::steady_clock::now() + ATTEMPT_DELAY;
            continue;
        }
        std::vector<pollfd> fds;
        for (const Attempt& a : running) fds.push_back(pollfd{a.fd, POLLOUT, 0});
        int wait = remaining_ms(deadline);
        // Wakes for the next attempt if one is still to come, otherwise sleeps up to the deadline.
        if (next < addresses.size()) wait = std::min(wait, remaining_ms(next_start));
        int n = ::poll(fds.data(), fds.size(), wait);
        if (n < 0 && errno != EINTR) {
            close_all();
            return std::unexpected(os_error(errno));
        }
        std::vector<Attempt> still;
        std::optional<int> connected;
        for (std::size_t i = 0; i < fds.size(); ++i) {
            // Once a winner is found, the others are kept in the list even if they are ready too,
            // so that close_all closes them. The winner itself is left out of it.
            if (fds[i].revents == 0 || connected) {
                still.push_back(running[i]);
                continue;
            }
            // A writable socket only means the attempt is over. SO_ERROR tells whether it
            // succeeded, with 0 meaning connected.
            int err = 0;
            socklen_t len = sizeof err;
            ::getsockopt(fds[i].fd, SOL_SOCKET, SO_ERROR, &err, &len);
            if (err == 0) {
                connected = fds[i].fd;
            } else {
                last_error = os_error(err);
                ::close(fds[i].fd);
            }
        }
        running = std::move(still);
        if (connected) {
            close_all();
            return *connected;
        }
        // Checked after the results, so a connection that completes right at the deadline still
        // counts.
        if (std::chrono::steady_clock::now() >= deadline) {
            close_all();
            return std::unexpected(timed_out());
        }
        bool failed_now = running.empty();
        // If no attempt is left running, the next address starts at once. Otherwise it waits out
        // its 250 ms, so three silent addresses start at about 0, 250 and 500 ms.
        if (next < addresses.size() && (failed_now || std::chrono::steady_clock::now() >= next_start)) {
            start_next();
            next_start = std::chrono::steady_clock::now() + ATTEMPT_DELAY;
        }
    }
    return std::unexpected(last_error.value_or(os_error(ECONNREFUSED)));
}

namespace {

// False means the player no longer listens, which callers take as the signal to stop.
bool send_action(const Sender<SocketAction>& events, SocketAction action) {
    if (!events.send(std::move(action))) {
        socket_log()->warn("Failed to send SocketAction: {}", "the player closed its end of the channel");
        return false;
    }
    return true;
}

// Moves bytes both ways until either side closes. The thread sleeps in
// poll() on the socket and on an eventfd the player's outgoing channel rings
// whenever it queues bytes or is dropped, so an idle socket costs nothing.
void transfer(int fd, SocketHandle handle, Receiver<std::vector<uint8_t>>& outgoing,
              const Sender<SocketAction>& events) {
    // Non-blocking, so neither ringing nor clearing the bell can stall a thread.
    int bell = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (bell < 0) {
        socket_log()->warn("Couldn't make a wake-up for socket {}: {}", handle.index, os_error(errno).text);
        send_action(events, SocketAction{SocketAction::Close{handle}});
        return;
    }
    outgoing.set_wake([bell] {
        uint64_t one = 1;
        [[maybe_unused]] ssize_t ignored = ::write(bell, &one, sizeof one);
    });
    // Runs on every return from here on. The wake must be removed before the bell is closed, or a
    // late ring would write to a closed descriptor or to one reused for something else.
    struct Unhook {
        Receiver<std::vector<uint8_t>>& outgoing;
        int bell;
        ~Unhook() {
            outgoing.set_wake(nullptr);
            ::close(bell);
        }
    } unhook{outgoing, bell};

    std::vector<uint8_t> pending;
    uint8_t buffer[READ_SIZE];
    for (;;) {
        // Drained before every poll, which also picks up messages queued before the wake was set.
        while (auto message = outgoing.try_recv()) {
            pending.insert(pending.end(), message->begin(), message->end());
        }
        // Bytes still in pending keep the loop going until they are written. No Close is sent, as
        // the player is the one who closed.
        if (pending.empty() && outgoing.is_disconnected()) {
            return;  // the player closed the socket
        }
        // POLLOUT is asked for only when there is something to send. An idle socket is nearly
        // always writable, and poll() would otherwise return at once over and over.
        pollfd p[2] = {{fd, static_cast<short>(POLLIN | (pending.empty() ? 0 : POLLOUT)), 0},
                       {bell, POLLIN, 0}};
        int n = ::poll(p, 2, -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            send_action(events, SocketAction{SocketAction::Close{handle}});
            return;
        }
        // The bell is cleared before the loop drains the channel again, so a message queued in
        // between rings it anew and isn't missed.
        if (p[1].revents & POLLIN) {
            uint64_t rings = 0;
            [[maybe_unused]] ssize_t ignored = ::read(bell, &rings, sizeof rings);
        }
        // Hang-ups and errors go through recv() too, whose result tells how the connection ended.
        // Ignoring them would make poll() return again immediately.
        if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got > 0) {
                if (!send_action(events, SocketAction{SocketAction::Data{handle, {buffer, buffer + got}}}))
                    return;
            } else if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                send_action(events, SocketAction{SocketAction::Close{handle}});
                return;
            }
        }
        if (!pending.empty() && (p[0].revents & POLLOUT)) {
            // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
            // that would end the process. send() may take only a part, and the rest stays in
            // pending for the next round.
            ssize_t put = ::send(fd, pending.data(), pending.size(), MSG_NOSIGNAL);
            if (put > 0) {
                pending.erase(pending.begin(), pending.begin() + put);
            } else if (put < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                send_action(events, SocketAction{SocketAction::Close{handle}});
                return;
            }
        }
    }
}

// Has the kernel probe a quiet connection, since transfer polls without a timeout and would never
// notice a vanished peer. Probing starts after 30 s, and six unanswered probes 10 s apart end the
// connection after about 90 s. A failure here is only logged.
void keep_alive(int fd, const std::string& host, uint16_t port) {
    int on = 1, idle = 30, interval = 10, count = 6;
    if (::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0 ||
        ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle) != 0 ||
        ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval) != 0 ||
        ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count) != 0) {
        socket_log()->warn("Couldn't keep the connection to {}:{} checked: {}", host, port,
                           os_error(errno).text);
    }
}

}  // namespace

// Returns at once. The thread is detached, so it owns everything it uses and reports only through
// events.
void start_socket_thread(std::string host, uint16_t port, std::chrono::milliseconds timeout,
                         SocketHandle handle, Receiver<std::vector<uint8_t>> outgoing,
                         Sender<SocketAction> events) {
    std::thread([host = std::move(host), port, timeout, handle, outgoing = std::move(outgoing),
                 events = std::move(events)]() mutable {
        pthread_setname_np(pthread_self(), "vindle-socket");
        // The timeout starts on the new thread and covers the name lookup and all attempts
        // together.
        auto connected = connect_tcp(host, port, std::chrono::steady_clock::now() + timeout);
        if (!connected) {
            if (connected.error().code == std::errc::timed_out) {
                socket_log()->warn("Connection to {}:{} timed out", host, port);
                send_action(events, SocketAction{SocketAction::Connect{handle, ConnectionState::TimedOut}});
            } else {
                socket_log()->warn("Failed to connect to {}:{}, error: {}", host, port,
                                   connected.error().text);
                send_action(events, SocketAction{SocketAction::Connect{handle, ConnectionState::Failed}});
            }
            return;
        }
        int fd = *connected;
        keep_alive(fd, host, port);
        // Sent before transfer starts, so the movie hears of the connection before its first data.
        // If the player is already gone, the transfer is skipped and the socket is just closed.
        if (send_action(events, SocketAction{SocketAction::Connect{handle, ConnectionState::Connected}})) {
            transfer(fd, handle, outgoing, events);
        }
        if (::shutdown(fd, SHUT_WR) != 0) {
            socket_log()->warn("Failed to shutdown write half of TcpStream: {}", os_error(errno).text);
        }
        ::close(fd);
    }).detach();
}

}  // namespace vindle::frontend_utils
