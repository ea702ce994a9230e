#pragma once
// Structured logging: one spdlog logger per target ("vindle_core::player",
// "vindle_desktop::app", ...), levels error, warn, info, debug, trace.
//
// Levels come from a filter: a comma-separated list of directives, each a level
// alone (the default for every target) or "prefix=level". A directive applies
// to the targets whose name begins with its prefix; the longest matching prefix
// decides. The built-in filter is "warn" with "info" for the player and for
// script traces; SPDLOG_LEVEL in the environment replaces it.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <spdlog/spdlog.h>

namespace vindle {

class LogFilter {
public:
    // Parses directives; those that cannot be parsed are skipped and listed in
    // `rejected`.
    static LogFilter parse(std::string_view directives, std::vector<std::string>* rejected = nullptr);

    spdlog::level::level_enum level_for(std::string_view target) const;
    // The most verbose level any target can have.
    spdlog::level::level_enum most_verbose() const;

private:
    spdlog::level::level_enum default_ = spdlog::level::err;
    std::vector<std::pair<std::string, spdlog::level::level_enum>> prefixes_;
};

// Sets up the built-in filter (or SPDLOG_LEVEL's). Safe to call more than once.
void init_logging();

// Replaces the filter of every logger, existing or still to come.
void set_log_filter(LogFilter filter);

// Sends every logger, existing or still to come, to these outputs instead of
// standard error.
void set_log_sinks(std::vector<spdlog::sink_ptr> sinks);

// The logger of a target, created on first use with the current filter.
std::shared_ptr<spdlog::logger> logger(std::string_view target);

}  // namespace vindle
