#include "base/fatal.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

namespace vindle {
namespace {

std::mutex& hook_mutex() {
    static std::mutex m;
    return m;
}
CrashHook& hook_slot() {
    static CrashHook hook;
    return hook;
}

}  // namespace

void set_crash_hook(CrashHook hook) {
    std::lock_guard lock(hook_mutex());
    hook_slot() = std::move(hook);
}

[[noreturn]] void fatal(std::string_view message, std::source_location where) {
    // A fatal error raised while already dying (from the hook, say) ends at once.
    static std::atomic<bool> dying{false};
    std::string text = fmt::format("fatal error: {} (at {}:{})", message, where.file_name(), where.line());
    if (dying.exchange(true)) {
        std::fprintf(stderr, "%s\n", text.c_str());
        std::_Exit(134);
    }
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    if (auto logger = spdlog::default_logger()) {
        logger->critical("{}", text);
        logger->flush();
    }
    CrashHook hook;
    {
        std::lock_guard lock(hook_mutex());
        hook = hook_slot();
    }
    if (hook) hook(text);
    std::abort();
}

}  // namespace vindle
