#pragma once
// Structured logging: one spdlog logger per target ("vindle_core::player",
// "vindle_desktop::app", ...), levels error, warn, info, debug, trace.
//
// The default filter is "warn", with "info" for the player and for script
// traces; SPDLOG_LEVEL in the environment (spdlog's syntax, e.g.
// "info,vindle_core::player=debug") replaces it.

#include <memory>
#include <string_view>

#include <spdlog/spdlog.h>

namespace vindle {

// Sets up the default filter and reads SPDLOG_LEVEL. Safe to call more than once.
void init_logging();

// The logger of a target, created on first use with the current filter.
std::shared_ptr<spdlog::logger> logger(std::string_view target);

}  // namespace vindle
