/*
 * Finds the launcher's log folder, writes log lines to standard error and to a file there, and
 * provides an entry that only logs a message and exits with status 1.
 */
#include "desktop/shell/launcher.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>

#include <fmt/format.h>

namespace vindle::desktop::launcher {

std::optional<std::filesystem::path> log_folder() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    // A relative or empty XDG_CACHE_HOME is ignored and HOME is used instead, as the XDG base
    // directory rules ask.
    if (cache && cache[0] == '/') return std::filesystem::path(cache) / "vindle" / "log";
    const char* home = std::getenv("HOME");
    if (!home || !home[0]) return std::nullopt;
    return std::filesystem::path(home) / ".cache" / "vindle" / "log";
}

void log(std::string_view line) {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    // UTC, which the Z at the end of the stamp states.
    gmtime_r(&now, &tm);
    char stamp[32];
    size_t n = std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &tm);
    std::string text = fmt::format("{} [{}] {}\n", std::string_view(stamp, n), ::getpid(), line);
    fmt::print(stderr, "{}", text);
    if (auto dir = log_folder()) {
        // The error is ignored on purpose of keeping logging harmless: if the folder can't be
        // made, the file doesn't open and the line reaches standard error only.
        std::error_code ec;
        std::filesystem::create_directories(*dir, ec);
        std::ofstream out(*dir / "launcher.log", std::ios::app | std::ios::binary);
        out << text;
    }
}

void run(std::optional<std::string>, std::optional<std::filesystem::path>, std::vector<std::string>,
         const std::string&) {
    log("The game launcher is not part of this build yet; give a movie to play (see --help)");
    std::exit(1);
}

}  // namespace vindle::desktop::launcher
