/*
 * Hands out one spdlog logger per target name and keeps their levels and outputs in step with a
 * shared filter and sink list. logger() first makes sure a filter is installed, then looks the
 * name up in spdlog's registry and creates the logger if it is missing; the setters change the
 * shared state and push it to the loggers already registered. One mutex covers this state, and
 * once exit has begun lookups use the state's own map instead of the registry.
 */
#include "base/log.hpp"

#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

#include <spdlog/sinks/stdout_color_sinks.h>

namespace vindle {
namespace {

constexpr std::string_view BUILT_IN_FILTER = "warn,vindle_core::player=info,avm_trace=info";

// Any other word, "critical" included, gives nullopt.
std::optional<spdlog::level::level_enum> parse_level(std::string_view text) {
    std::string lower;
    for (char c : text) lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    if (lower == "trace") return spdlog::level::trace;
    if (lower == "debug") return spdlog::level::debug;
    if (lower == "info") return spdlog::level::info;
    if (lower == "warn" || lower == "warning") return spdlog::level::warn;
    if (lower == "error") return spdlog::level::err;
    if (lower == "off") return spdlog::level::off;
    return std::nullopt;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

struct State {
    std::mutex mutex;
    LogFilter filter;
    std::vector<spdlog::sink_ptr> sinks;  // empty: standard error
    // Worker threads (sockets, the download cache, shared-object writes) may
    // still ask for their logger while the process exits and spdlog's
    // registry is torn down. Every logger handed out is kept here, and once
    // exit has begun lookups come here instead of going to the registry; the
    // state itself is never destroyed.
    std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> handed_out;
    bool exiting = false;
};
State& state() {
    static State* s = new State;
    return *s;
}

// Made right after spdlog's registry is first used, so that exit destroys it
// before the registry.
struct ExitMark {
    // Waits for a logger() call in progress, so the flag never flips between its check and its
    // registry use.
    ~ExitMark() {
        auto& s = state();
        std::lock_guard lock(s.mutex);
        s.exiting = true;
    }
};

std::once_flag init_once;

}  // namespace

LogFilter LogFilter::parse(std::string_view directives, std::vector<std::string>* rejected) {
    LogFilter f;
    size_t pos = 0;
    while (pos <= directives.size()) {
        size_t comma = directives.find(',', pos);
        // The last directive ends at size(), which moves pos to size() + 1 and stops the loop;
        // substr never gets a start past the end.
        if (comma == std::string_view::npos) comma = directives.size();
        std::string_view d = trim(directives.substr(pos, comma - pos));
        pos = comma + 1;
        if (d.empty()) continue;
        size_t eq = d.find('=');
        if (eq == std::string_view::npos) {
            if (auto level = parse_level(d)) {
                // The last bare level wins.
                f.default_ = *level;
            } else if (!d.empty()) {
                // A bare target turns everything on for it.
                f.prefixes_.emplace_back(std::string(d), spdlog::level::trace);
            }
            continue;
        }
        auto target = trim(d.substr(0, eq));
        auto level = parse_level(trim(d.substr(eq + 1)));
        // Rejects "=info" and "net=loud", then goes on with the next directive.
        if (target.empty() || !level) {
            if (rejected) rejected->emplace_back(d);
            continue;
        }
        f.prefixes_.emplace_back(std::string(target), *level);
    }
    return f;
}

spdlog::level::level_enum LogFilter::level_for(std::string_view target) const {
    size_t best = 0;
    auto level = default_;
    for (const auto& [prefix, l] : prefixes_) {
        // Plain text match, and >= lets the later of two equally long prefixes win. With the
        // built-in filter "vindle_core::player::x" gets info from its 19-character prefix, while
        // "vindle_core::x" keeps warn.
        if (target.starts_with(prefix) && prefix.size() >= best) {
            best = prefix.size();
            level = l;
        }
    }
    return level;
}

spdlog::level::level_enum LogFilter::most_verbose() const {
    auto level = default_;
    // spdlog orders its levels from trace up to off, so the smallest is the most verbose.
    for (const auto& p : prefixes_) level = std::min(level, p.second);
    return level;
}

void set_log_filter(LogFilter filter) {
    // An explicit filter replaces the built-in one for good.
    std::call_once(init_once, [] {});
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.filter = std::move(filter);
    // Reaches the loggers already registered; later ones take their level in logger().
    spdlog::apply_all(
        [&](const std::shared_ptr<spdlog::logger>& l) { l->set_level(s.filter.level_for(l->name())); });
}

void set_log_sinks(std::vector<spdlog::sink_ptr> sinks) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.sinks = std::move(sinks);
    spdlog::apply_all([&](const std::shared_ptr<spdlog::logger>& l) { l->sinks() = s.sinks; });
}

void init_logging() {
    std::call_once(init_once, [] {
        const char* env = std::getenv("SPDLOG_LEVEL");
        auto& s = state();
        std::lock_guard lock(s.mutex);
        // A variable that is set but empty still replaces the built-in filter and leaves the
        // default at err.
        s.filter = LogFilter::parse(env ? std::string_view(env) : BUILT_IN_FILTER);
        spdlog::apply_all(
            [&](const std::shared_ptr<spdlog::logger>& l) { l->set_level(s.filter.level_for(l->name())); });
    });
}

std::shared_ptr<spdlog::logger> logger(std::string_view target) {
    // Must run before the lock below: init_logging takes the same mutex, which is not recursive.
    init_logging();
    auto& s = state();
    std::lock_guard lock(s.mutex);
    std::string name(target);
    if (s.exiting) {
        if (auto found = s.handed_out.find(name); found != s.handed_out.end()) return found->second;
        // A logger first asked for during exit writes nowhere.
        auto quiet = std::make_shared<spdlog::logger>(name);
        s.handed_out.emplace(name, quiet);
        return quiet;
    }
    std::shared_ptr<spdlog::logger> l = spdlog::get(name);
    static ExitMark mark;
    if (l) {
        // Also records a logger that was registered with spdlog by other means, so that lookups
        // during exit find it.
        s.handed_out.insert_or_assign(name, l);
        return l;
    }
    if (s.sinks.empty()) {
        l = spdlog::stderr_color_mt(name);
    } else {
        // Unlike stderr_color_mt, this constructor does not register the logger, so the next line
        // must, or later filter and sink changes would miss it.
        l = std::make_shared<spdlog::logger>(name, s.sinks.begin(), s.sinks.end());
        spdlog::register_logger(l);
    }
    l->set_level(s.filter.level_for(name));
    s.handed_out.insert_or_assign(name, l);
    return l;
}

}  // namespace vindle
