#pragma once
// What the player side needs of the game launcher until the launcher itself is
// built: its log and its entry.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vindle::desktop::launcher {

// The launcher's log folder: <cache>/log (XDG_CACHE_HOME, else ~/.cache/vindle).
std::optional<std::filesystem::path> log_folder();

// Writes the line, time-stamped and with the process id, to standard error and
// appends it to "launcher.log" in the launcher's log folder.
void log(std::string_view line);

// The launcher's main; never returns.
[[noreturn]] void run(std::optional<std::string> page, std::optional<std::filesystem::path> executable,
                      std::vector<std::string> args, const std::string& version);

}  // namespace vindle::desktop::launcher
