#pragma once
// Player processes: how one is started, the registry of running children
// (held by pidfd, so that no signal can reach a reused process id), the
// waiter of each child and closing them all at quit.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/launcher/events.hpp"

namespace vindle::desktop::launcher {

// How a player is started.
struct Player {
    std::optional<std::filesystem::path> exe;
    std::vector<std::string> args;
};

// A child process: its id and a pidfd on it; the pidfd is closed with the last holder.
class Child {
public:
    Child(pid_t pid, int pidfd) : pid_(pid), pidfd_(pidfd) {}
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child();
    pid_t pid() const { return pid_; }
    int pidfd() const { return pidfd_; }
    // Sends `sig` through the pidfd; errors (the child is gone) are ignored.
    void signal(int sig) const;

private:
    pid_t pid_;
    int pidfd_;
};

// How a child ended.
struct ExitStatus {
    bool signaled = false;
    int code = 0;  // the exit code, or the signal number
    bool core_dumped = false;
    bool success() const { return !signaled && code == 0; }
};

// "exit status: 1", "signal: 11 (SIGSEGV) (core dumped)".
std::string describe(const ExitStatus& status);

// Starts `exe` with `argv` (argv[0] included) and exactly `env`, with the
// launcher's standard streams; the child's errno text on failure.
std::expected<std::shared_ptr<Child>, std::string> spawn(const std::filesystem::path& exe,
                                                         const std::vector<std::string>& argv,
                                                         const std::vector<std::string>& env);

namespace players {

void add(std::shared_ptr<Child> child);
// Removes every entry of `pid`; any thread, any number of times.
void ended(uint32_t pid);
bool running(uint32_t pid);
std::vector<uint32_t> snapshot();

// Ends every registered child: SIGTERM, then SIGKILL for those still there
// after `grace`. Returns when all are gone or killed.
void close_all(std::chrono::milliseconds grace = std::chrono::seconds(5));

struct WaiterJob {
    EventProxy proxy;
    std::optional<std::filesystem::path> starting_file;
    std::optional<std::string> title;
    std::shared_ptr<Child> child;
    std::chrono::steady_clock::time_point start;
    uint64_t starting_id = 0;
};

// The waiter's whole run (on the calling thread).
void wait_for(WaiterJob job);
// Starts a detached thread running `wait_for`.
void start_waiter(WaiterJob job);

}  // namespace players

}  // namespace vindle::desktop::launcher
