#pragma once
// One launcher per user: an advisory lock on "launcher.lock" and a socket
// "launcher.sock" beside it, on which later launchers ask for the window.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vindle::desktop::launcher::single_instance {

// The held lock; the descriptor keeps it until the process ends.
class Instance {
public:
    Instance(int fd, std::filesystem::path socket_path) : fd_(fd), socket_path_(std::move(socket_path)) {}
    Instance(Instance&& o) noexcept
        : fd_(std::exchange(o.fd_, -1)), socket_path_(std::move(o.socket_path_)) {}
    Instance& operator=(Instance&&) = delete;
    ~Instance();

    // Binds the socket (owner-only) and starts the listener thread, which runs
    // `action` for every "show" from a client of this user. False when the
    // socket cannot be bound; the lock stays held then.
    bool listen(std::function<void()> action);

    const std::filesystem::path& socket_path() const { return socket_path_; }

private:
    int fd_ = -1;
    std::filesystem::path socket_path_;
};

enum class Outcome { held, another_runs, unavailable };

struct Acquired {
    Outcome outcome = Outcome::unavailable;
    std::optional<Instance> instance;  // when held
    bool told = false;                 // another runs: whether "show" was sent
};

// Takes the lock in `folder`, or tells the running launcher to show itself
// (trying for `hand_over` at most). A missing folder gives unavailable.
Acquired acquire(const std::optional<std::filesystem::path>& folder,
                 std::chrono::milliseconds hand_over = std::chrono::seconds(2));

// Whether a received message asks for the window: its first four bytes are "show".
bool is_show(std::string_view received);

}  // namespace vindle::desktop::launcher::single_instance
