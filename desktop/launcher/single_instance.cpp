/*
 * Lets one launcher per folder hold a file lock, while later ones ask it over a Unix socket to
 * show itself. acquire() decides the role: the winner gets an Instance owning the lock's
 * descriptor, and a loser connects and sends "show". The winner must then call listen(), since
 * until it does the losers find nobody to answer and keep retrying. The lock alone decides who
 * runs; the socket file only carries the request.
 */
#include "desktop/launcher/single_instance.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "base/fatal.hpp"

namespace vindle::desktop::launcher::single_instance {

namespace {
bool fill_address(sockaddr_un& addr, const std::filesystem::path& path) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    const std::string& p = path.native();
    // A path that fills sun_path completely is refused too, which leaves room for the terminating
    // zero that the memset provides.
    if (p.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, p.data(), p.size());
    return true;
}

void send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that would end the
        // process. A send may take only part of the bytes, hence the loop.
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

// Whether the client on `fd` runs as this process's user.
bool same_user(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return false;
    return cred.uid == ::geteuid();
}
}  // namespace

bool is_show(std::string_view received) { return received.size() >= 4 && received.substr(0, 4) == "show"; }

Instance::~Instance() {
    // The lock is held for the life of the process; a moved-from or dropped
    // instance (tests) lets it go.
    if (fd_ >= 0) ::close(fd_);
}

Acquired acquire(const std::optional<std::filesystem::path>& folder, std::chrono::milliseconds hand_over) {
    Acquired out;
    if (!folder) return out;
    const std::filesystem::path lock_path = *folder / "launcher.lock";
    const std::filesystem::path socket_path = *folder / "launcher.sock";
    // Close-on-exec: no player child may keep the lock after we end.
    int fd = ::open(lock_path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return out;
    // The lock is tried without waiting. EWOULDBLOCK means another holder; any other error leaves
    // the outcome unavailable.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        out.outcome = Outcome::held;
        out.instance.emplace(fd, socket_path);
        return out;
    }
    if (errno != EWOULDBLOCK) {
        ::close(fd);
        return out;
    }
    out.outcome = Outcome::another_runs;
    const auto deadline = std::chrono::steady_clock::now() + hand_over;
    sockaddr_un addr{};
    const bool addressable = fill_address(addr, socket_path);
    // The holder may have the lock but not be listening yet, so connecting is retried every 50 ms,
    // about 40 times in the default two seconds, with a new socket each time.
    while (addressable && std::chrono::steady_clock::now() < deadline) {
        int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (s >= 0 && ::connect(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
            send_all(s, "show\n");
            ::close(s);
            out.told = true;
            break;
        }
        if (s >= 0) ::close(s);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::close(fd);
    return out;
}

bool Instance::listen(std::function<void()> action) {
    sockaddr_un addr{};
    // A socket file left by an earlier run would make bind fail, so it is removed first; holding
    // the lock means no other launcher should be using it.
    if (!fill_address(addr, socket_path_)) return false;
    ::unlink(socket_path_.c_str());
    int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    // The folder is owner-only already; the socket is made so as well.
    if (::bind(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        ::chmod(socket_path_.c_str(), 0600) != 0 || ::listen(s, SOMAXCONN) != 0) {
        ::close(s);
        return false;
    }
    // The thread runs until the process ends, so whatever action captures must last as long, and
    // action runs on this thread, not the caller's.
    std::thread([s, action = std::move(action)] {
        for (;;) {
            int c = ::accept4(s, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) {
                // A lasting error, such as running out of descriptors, would otherwise spin this
                // loop.
                if (errno != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            if (same_user(c)) {
                // Clients are served one at a time, so a silent one may hold up the rest for only
                // a second.
                timeval tv{1, 0};
                ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
                char buf[16];
                ssize_t n;
                do {
                    n = ::recv(c, buf, sizeof buf, 0);
                } while (n < 0 && errno == EINTR);
                if (n > 0 && is_show(std::string_view(buf, static_cast<size_t>(n)))) action();
            }
            ::close(c);
        }
    }).detach();
    return true;
}

}  // namespace vindle::desktop::launcher::single_instance
