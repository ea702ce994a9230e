/*
 * Ends the process on a fatal error: the text goes to standard error first, then to spdlog's
 * default logger, then to the one installed handler, and abort comes last. Both setters fill the
 * same slot, so the later call wins, and a mutex guards it.
 */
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
CrashHandler& hook_slot() {
    static CrashHandler hook;
    return hook;
}

}  // namespace

void set_crash_hook(CrashHook hook) {
    std::lock_guard lock(hook_mutex());
    if (!hook) {
        hook_slot() = nullptr;
        return;
    }
    hook_slot() = [hook = std::move(hook)](const CrashInfo& info) { hook(info.text); };
}

void set_crash_handler(CrashHandler handler) {
    std::lock_guard lock(hook_mutex());
    hook_slot() = std::move(handler);
}

[[noreturn]] void fatal(std::string_view message, std::source_location where) {
    // A fatal error raised while already dying (from the hook, say) ends at once.
    static std::atomic<bool> dying{false};
    std::string text = fmt::format("fatal error: {} (at {}:{})", message, where.file_name(), where.line());
    // The exchange lets one caller through; a second thread failing at the same time also exits
    // here with 134, without the hook.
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
    CrashHandler hook;
    {
        // Copied out so that the hook runs unlocked and may itself call a setter.
        std::lock_guard lock(hook_mutex());
        hook = hook_slot();
    }
    if (hook) hook(CrashInfo{text, message, where});
    std::abort();
}

}  // namespace vindle
