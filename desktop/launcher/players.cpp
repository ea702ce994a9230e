/*
 * Starts player children and follows them to their end. spawn() yields a Child holding a pidfd,
 * players::add() puts it in a mutex-guarded registry, and a detached waiter running wait_for()
 * reaps it, removes its entry and reports an early failure. close_all() doesn't reap: it sends
 * signals and watches the registry, so it relies on the waiters to take entries out.
 */
#include "desktop/launcher/players.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "desktop/launcher/launcher.hpp"
#include "desktop/reports/session.hpp"

#ifndef P_PIDFD
// The kernel's value, for C library headers that don't define the name.
#define P_PIDFD 3
#endif

namespace vindle::desktop::launcher {

namespace {
int pidfd_open(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

struct Registry {
    std::mutex mutex;
    std::vector<std::shared_ptr<Child>> children;
};
Registry& registry() {
    static Registry r;
    return r;
}

ExitStatus status_of(const siginfo_t& info) {
    ExitStatus s;
    if (info.si_code == CLD_EXITED) {
        s.code = info.si_status;
    } else {
        // The remaining codes WEXITED can report are CLD_KILLED and CLD_DUMPED, where si_status
        // holds the signal number.
        s.signaled = true;
        s.code = info.si_status;
        s.core_dumped = info.si_code == CLD_DUMPED;
    }
    return s;
}

// waitid on the child's pidfd; none when it has not exited (with WNOHANG) or on error.
std::optional<ExitStatus> wait_child(const Child& c, int flags, bool* failed = nullptr) {
    // Zeroed because waitid() with WNOHANG succeeds even when the child hasn't exited; si_pid
    // still being 0 is what tells the two cases apart.
    siginfo_t info{};
    int r;
    do {
        r = ::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(c.pidfd()), &info, WEXITED | flags);
    } while (r < 0 && errno == EINTR);
    if (r < 0) {
        if (failed) *failed = true;
        return std::nullopt;
    }
    if (info.si_pid == 0) return std::nullopt;
    return status_of(info);
}
}  // namespace

Child::~Child() {
    if (pidfd_ >= 0) ::close(pidfd_);
}

void Child::signal(int sig) const {
    if (pidfd_ >= 0) ::syscall(SYS_pidfd_send_signal, pidfd_, sig, nullptr, 0);
}

std::string describe(const ExitStatus& status) {
    if (!status.signaled) return fmt::format("exit status: {}", status.code);
    // Null for a number without a name, such as a real-time signal; the text then gives the number
    // alone.
    const char* abbrev = sigabbrev_np(status.code);
    std::string text = abbrev ? fmt::format("signal: {} (SIG{})", status.code, abbrev)
                              : fmt::format("signal: {}", status.code);
    if (status.core_dumped) text += " (core dumped)";
    return text;
}

std::expected<std::shared_ptr<Child>, std::string> spawn(const std::filesystem::path& exe,
                                                         const std::vector<std::string>& argv,
                                                         const std::vector<std::string>& env) {
    std::vector<char*> a;
    // posix_spawn() takes char* without changing the strings. The pointers borrow from argv and
    // env, which outlive the call.
    for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    std::vector<char*> e;
    for (const auto& s : env) e.push_back(const_cast<char*>(s.c_str()));
    e.push_back(nullptr);
    pid_t pid = 0;
    int r = ::posix_spawn(&pid, exe.c_str(), nullptr, nullptr, a.data(), e.data());
    // posix_spawn() returns the error number itself and doesn't report it through errno.
    if (r != 0) return std::unexpected(std::string(std::strerror(r)));
    // The child is not reaped before this, so its id still names it.
    int fd = pidfd_open(pid);
    if (fd < 0) {
        // Without a pidfd the child is still ours to wait for by id.
        int saved = errno;
        ::kill(pid, SIGKILL);
        int st;
        ::waitpid(pid, &st, 0);
        return std::unexpected(std::string(std::strerror(saved)));
    }
    return std::make_shared<Child>(pid, fd);
}

namespace players {

void add(std::shared_ptr<Child> child) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.children.push_back(std::move(child));
}

void ended(uint32_t pid) {
    std::shared_ptr<Child> last;  // closed outside the lock
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    std::erase_if(r.children, [&](const std::shared_ptr<Child>& c) { return uint32_t(c->pid()) == pid; });
}

bool running(uint32_t pid) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    return std::any_of(r.children.begin(), r.children.end(),
                       [&](const std::shared_ptr<Child>& c) { return uint32_t(c->pid()) == pid; });
}

std::vector<uint32_t> snapshot() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    std::vector<uint32_t> out;
    for (const auto& c : r.children) out.push_back(uint32_t(c->pid()));
    return out;
}

void close_all(std::chrono::milliseconds grace) {
    std::vector<std::shared_ptr<Child>> copy;
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        // Copied so that the lock is free during the wait; the waiters need it to remove their
        // entries. The copies also keep the pidfds open for the SIGKILL round.
        copy = r.children;
    }
    if (copy.empty()) return;
    log(fmt::format("Quit: closing {} running game(s)", copy.size()));
    for (const auto& c : copy) c->signal(SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + grace;
    while (std::chrono::steady_clock::now() < deadline) {
        // Checked every 50 ms, so quitting takes little longer than the slowest game and doesn't
        // use up the grace period.
        if (std::none_of(copy.begin(), copy.end(),
                         [](const auto& c) { return running(uint32_t(c->pid())); })) {
            log("Quit: the games closed");
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    for (const auto& c : copy) {
        if (!running(uint32_t(c->pid()))) continue;
        log(fmt::format("Quit: ending game process {}, which didn't close", c->pid()));
        c->signal(SIGKILL);
    }
}

void wait_for(WaiterJob job) {
    const Child& child = *job.child;
    const uint32_t pid = uint32_t(child.pid());
    const auto deadline = job.start + Starting::TIMEOUT;
    std::optional<ExitStatus> status;
    auto poll = [&] {
        siginfo_t info{};
        // WNOWAIT looks without reaping, so a child found dead here leaves the registry while its
        // id is still taken; wait_child() then reaps it.
        if (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(child.pidfd()), &info,
                     WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid != 0)
            ended(pid);
        status = wait_child(child, WNOHANG);
    };
    if (job.starting_file) {
        for (;;) {
            poll();
            if (status) break;
            struct stat st {};
            // The file's disappearance counts as the end of starting. The child's exit and the
            // deadline end the loop too.
            if (::stat(job.starting_file->c_str(), &st) != 0) break;
            if (std::chrono::steady_clock::now() >= deadline) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
    } else {
        poll();
    }
    // Sent before the blocking wait below, or the launcher would show the game as starting for as
    // long as it runs.
    job.proxy.send(LauncherEvent::starting_ended(job.starting_id));
    if (job.starting_file) ::unlink(job.starting_file->c_str());
    if (!status) {
        bool failed = false;
        // Blocks until the child exits but leaves it unreaped, so the entry is dropped before the
        // next call frees the process id.
        wait_child(child, WNOWAIT, &failed);
        ended(pid);
        if (!failed) status = wait_child(child, 0, &failed);
        if (!status) {
            ended(pid);
            return;
        }
    }
    // These signals ask a process to close, as close_all() does with SIGTERM, so such an end is
    // not kept as a session to report on.
    if (status->signaled && (status->code == SIGHUP || status->code == SIGINT || status->code == SIGTERM))
        if (auto folder = vindle::reports::folder()) vindle::reports::session::forget(*folder, pid);
    ended(pid);
    const auto now = std::chrono::steady_clock::now();
    // Exit code 70 gets no message. Exit code 1 after 3 seconds without a title gives "The game
    // closed while starting (exit status: 1)."; the same after 20 seconds gives nothing.
    if (!status->success() && !(!status->signaled && status->code == 70) &&
        (now < job.start || now - job.start < std::chrono::seconds(15))) {
        job.proxy.send(LauncherEvent::message(fmt::format(
            "{} closed while starting ({}).", job.title.value_or("The game"), describe(*status))));
    }
}

void start_waiter(WaiterJob job) {
    std::thread([job = std::move(job)]() mutable { wait_for(std::move(job)); }).detach();
}

}  // namespace players

}  // namespace vindle::desktop::launcher
