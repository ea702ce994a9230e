/*
 * Runs a pool of worker threads that all serve one shared io_context. build starts them, and the
 * work guard keeps run() from returning while nothing is queued. The destructor stops the context
 * and joins the workers, whereas shutdown_background detaches them and leaves no thread for the
 * destructor to wait on.
 */
#include <pthread.h>
#include <sched.h>

#include <fmt/format.h>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include "desktop/shell/app.hpp"

namespace vindle::desktop {

namespace {

using WorkGuard = asio::executor_work_guard<asio::io_context::executor_type>;

size_t core_count() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<size_t>(CPU_COUNT(&set));
    return 1;
}

}  // namespace

// ---- async runtime

std::expected<AsyncRuntime, std::string> AsyncRuntime::build(size_t workers) {
    AsyncRuntime rt;
    rt.io_ = std::make_shared<asio::io_context>();
    rt.work_ = std::make_shared<WorkGuard>(asio::make_work_guard(*rt.io_));
    if (workers == 0) workers = core_count();
    try {
        for (size_t i = 0; i < workers; ++i) {
            rt.threads_.emplace_back([io = rt.io_, i] {
                std::string name = fmt::format("vindle-rt-{}", i);
                // Linux refuses a thread name longer than 15 characters. The prefix takes 10, so
                // an index of up to five digits fits whole.
                pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
                io->run();
            });
        }
    } catch (const std::system_error& e) {
        rt.shutdown_background();
        return std::unexpected(fmt::format("Failed to start the async runtime: {}", e.what()));
    }
    return rt;
}

AsyncRuntime::AsyncRuntime(AsyncRuntime&&) noexcept = default;
AsyncRuntime& AsyncRuntime::operator=(AsyncRuntime&&) noexcept = default;

void AsyncRuntime::shutdown_background() {
    work_.reset();
    if (io_) io_->stop();
    // Workers hold the context themselves, so it outlives them.
    for (auto& t : threads_) t.detach();
    threads_.clear();
}

AsyncRuntime::~AsyncRuntime() {
    // A moved-from runtime has a null io_ and nothing to stop.
    if (!io_) return;
    work_.reset();
    io_->stop();
    for (auto& t : threads_)
        if (t.joinable()) t.join();
}

}  // namespace vindle::desktop
