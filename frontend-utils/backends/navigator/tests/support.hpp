#pragma once
// Shared pieces of the network backend's tests: a scripted host interface and
// a driver that runs a task on a deterministic executor until it finishes.

#include <fcntl.h>

#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "frontend-utils/backends/navigator/navigator.hpp"

namespace vindle::frontend_utils::test {

// Records what the backend asks of the host; files open only under `allowed`.
class ScriptedInterface final : public NavigatorInterface {
  public:
    std::vector<std::string> websites;
    std::vector<std::string> scripts;
    std::vector<std::string> opened;
    std::set<std::filesystem::path> allowed;

    void navigate_to_website(url::Url url) override { websites.push_back(url.as_str()); }
    Task<std::expected<OpenedFile, std::error_code>> open_file(std::filesystem::path path) override {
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
    executor.spawn([](Task<T> inner, std::optional<T>& out) -> Task<void> {
        out.emplace(co_await std::move(inner));
    }(std::move(task), result));
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!result) {
        if (executor.run_until_idle() == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "task did not finish in time";
                std::abort();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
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
        NavigatorOptions options{*url::Url::parse(base)};
        options.upgrade_to_https = upgrade;
        return Backend(std::move(options));
    }
};

}  // namespace vindle::frontend_utils::test
