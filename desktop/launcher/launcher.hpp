#pragma once
// The game launcher: the program started without a movie. Its log, its folder
// and its main.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct _GtkWidget;  // GTK's GtkWidget, named without its headers

namespace vindle::desktop::launcher {

// The launcher's log folder: <cache>/log (XDG_CACHE_HOME, else ~/.cache/vindle).
std::optional<std::filesystem::path> log_folder();

// Writes the line to standard error and appends it, time-stamped and with the
// process id, to "launcher.log" (owner-only) in the log folder. Never fails.
void log(std::string_view message);

// The launch log line's form for `message` at `unix_seconds`.
std::string log_line(std::string_view message, long long unix_seconds, long pid);

// The folder of the single-instance lock and socket and the starting files:
// $XDG_RUNTIME_DIR/vindle-launcher, else "vindle-launcher" in the cache folder;
// made owner-only. None without either base or when it cannot be made private.
std::optional<std::filesystem::path> launcher_folder();

// The page view could not be made: says so on standard error, hides `window`
// asks in a message box whether to open the bug tracker, opens it
// in the browser on Yes, and ends the process with status 70.
[[noreturn]] void page_unavailable(_GtkWidget* window, const std::string& error);

// The launcher's main; never returns.
[[noreturn]] void run(std::optional<std::string> page, std::optional<std::filesystem::path> executable,
                      std::vector<std::string> args, const std::string& version);

}  // namespace vindle::desktop::launcher
