#include "base/log.hpp"

#include <mutex>
#include <string>

#include <spdlog/cfg/env.h>
#include <spdlog/sinks/stdout_color_sinks.h>

namespace vindle {
namespace {

// Targets that log at info by default.
constexpr std::string_view INFO_TARGETS[] = {"vindle_core::player", "avm_trace"};

std::once_flag init_once;

}  // namespace

void init_logging() {
    std::call_once(init_once, [] {
        spdlog::set_level(spdlog::level::warn);
        for (auto target : INFO_TARGETS) {
            auto l = spdlog::get(std::string(target));
            if (!l) {
                l = spdlog::stderr_color_mt(std::string(target));
            }
            l->set_level(spdlog::level::info);
        }
        spdlog::cfg::load_env_levels();
    });
}

std::shared_ptr<spdlog::logger> logger(std::string_view target) {
    init_logging();
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::string name(target);
    if (auto l = spdlog::get(name)) return l;
    // New loggers pick up the levels configured by load_env_levels/set_level.
    return spdlog::stderr_color_mt(name);
}

}  // namespace vindle
