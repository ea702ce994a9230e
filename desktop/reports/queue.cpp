/*
 * Deletes the leftovers of the old queue and counts the successful removals. The background
 * variant runs the same removal on a detached thread, so its count goes only to the log.
 */
#include "desktop/reports/queue.hpp"

#include <pthread.h>

#include <system_error>
#include <thread>

#include "base/log.hpp"

namespace vindle::reports::queue {

namespace fs = std::filesystem;

size_t Queue::remove_old_automatic_files(const fs::path& dir) {
    size_t count = 0;
    const fs::path waiting = dir / "waiting";
    std::error_code ec;
    // The paths are gathered first because deleting while a directory_iterator runs leaves it
    // unspecified what the iterator still sees.
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(waiting, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        entries.push_back(it->path());
    for (const fs::path& entry : entries) {
        std::error_code e;
        // A link is removed as a link, never followed into.
        const bool dir_entry =
            fs::is_directory(fs::status(entry, e)) && !fs::is_symlink(fs::symlink_status(entry, e));
        if (dir_entry) {
            // A folder counts as one removal, however many files it held.
            if (fs::remove_all(entry, e) != static_cast<std::uintmax_t>(-1) && !e) ++count;
        } else if (fs::remove(entry, e) && !e) {
            ++count;
        }
    }
    std::error_code e;
    // This succeeds only once the folder is empty, and it is not counted.
    fs::remove(waiting, e);
    if (fs::remove(dir / "limits.json", e) && !e) ++count;
    if (fs::remove(dir / "last" / "shot.png", e) && !e) ++count;
    if (count > 0)
        vindle::logger("vindle_desktop::reports::queue")
            ->info("Removed {} files of the old automatic reports", count);
    return count;
}

void Queue::remove_old_automatic_files_in_background(const fs::path& dir) {
    try {
        // The path is captured by copy, since the detached thread can outlive the caller's
        // argument.
        std::thread([dir] {
            pthread_setname_np(pthread_self(), "old reports");
            remove_old_automatic_files(dir);
        }).detach();
    } catch (const std::system_error&) {
    }
}

}  // namespace vindle::reports::queue
