/*
 * Gives tests a child HTTP server, a recording host and a loop that drives coroutine tasks on the
 * calling thread. A test starts a `Server`, builds a `Backend` around its URL, and hands the tasks
 * its navigator returns to `run_task` together with that backend's executor. The navigator's
 * spawner holds the same executor, so the pass that polls the test's task also polls whatever the
 * navigator spawned. Requests to the host end up in the vectors of `ScriptedInterface`, read
 * through `Backend::host`.
 */
#pragma once
// Shared pieces of the network backend's tests: a scripted host interface and
// a driver that runs a task on a deterministic executor until it finishes.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "frontend-utils/backends/navigator/navigator.hpp"

extern "C" char** environ;

namespace vindle::frontend_utils::test {

inline const std::string SERVER_SCRIPT =
    std::string(VINDLE_SOURCE_DIR) + "/frontend-utils/backends/navigator/tests/http_server.py";

// A child process running the loopback server; killed when dropped.
class Server {
public:
    // Blocks until the child prints its port as the first thing on stdout. When nothing could be
    // started or read, `port_` stays or becomes 0.
    explicit Server(std::vector<std::string> extra = {}) {
        int fds[2];
        if (::pipe(fds) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        std::vector<std::string> args{"python3", SERVER_SCRIPT};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        // These pointers refer into the strings of `args`, which must not change or grow until the
        // spawn call has returned.
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        // The parent's write end is closed by now, so a child that exits without printing gives
        // end of file here instead of a read that never returns.
        FILE* out = ::fdopen(fds[0], "r");
        if (out != nullptr && std::fscanf(out, "%d", &port_) != 1) {
            port_ = 0;
        }
        if (out != nullptr) std::fclose(out);
    }
    ~Server() {
        // A pid of -1 must not reach `kill`, where it means every process the caller may signal.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    int port() const { return port_; }
    std::string url(std::string_view path, std::string_view host = "127.0.0.1") const {
        return "http://" + std::string(host) + ":" + std::to_string(port_) + std::string(path);
    }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

// Records what the backend asks of the host; files open only under `allowed`.
class ScriptedInterface final : public NavigatorInterface {
public:
    std::vector<std::string> websites;
    std::vector<std::string> scripts;
    std::vector<std::string> opened;
    std::set<std::filesystem::path> allowed;

    void navigate_to_website(url::Url url) override { websites.push_back(url.as_str()); }
    Task<std::expected<OpenedFile, std::error_code>> open_file(std::filesystem::path path) override {
        // Recorded before the check, so a test sees refused paths too.
        opened.push_back(path.string());
        if (!allowed.contains(path)) {
            co_return std::unexpected(std::make_error_code(std::errc::permission_denied));
        }
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            co_return std::unexpected(std::error_code(errno, std::system_category()));
        }
        co_return OpenedFile(fd);
    }
    Task<bool> confirm_socket(std::string, uint16_t) override { co_return false; }
    void run_page_script(std::string script) override { scripts.push_back(std::move(script)); }
};

// Runs `task` on `executor` until it finishes (at most `limit`).
template <typename T>
T run_task(LocalExecutor& executor, Task<T> task, std::chrono::seconds limit = std::chrono::seconds(20)) {
    std::optional<T> result;
    // The lambda captures nothing: parameters are kept in the coroutine's frame, while captures
    // would die with the closure at the end of this statement.
    executor.spawn([](Task<T> inner, std::optional<T>& out) -> Task<void> {
        out.emplace(co_await std::move(inner));
    }(std::move(task), result));
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!result) {
        // The clock is looked at only after a pass that returned 0.
        if (executor.run_until_idle() == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "task did not finish in time";
                // There is no `T` to return, and the spawned task still refers to the local
                // `result`.
                std::abort();
            }
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    }
    return std::move(*result);
}

struct Backend {
    std::shared_ptr<LocalExecutor> executor = std::make_shared<LocalExecutor>();
    std::shared_ptr<ScriptedInterface> host = std::make_shared<ScriptedInterface>();
    std::unique_ptr<ExternalNavigatorBackend> navigator;

    explicit Backend(NavigatorOptions options) {
        navigator = std::make_unique<ExternalNavigatorBackend>(
            std::move(options), std::make_unique<LocalFutureSpawner>(executor), host);
    }
    static Backend with_base(std::string_view base, bool upgrade = false) {
        // `base` has to be a URL that parses, since the result is dereferenced directly.
        NavigatorOptions options{*url::Url::parse(base)};
        options.upgrade_to_https = upgrade;
        return Backend(std::move(options));
    }
};

}  // namespace vindle::frontend_utils::test
