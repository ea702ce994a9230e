#pragma once
// The clean-up of what an older automatic report queue left in the reports
// folder: "waiting", "limits.json" and "last/shot.png".

#include <cstddef>
#include <filesystem>

namespace vindle::reports::queue {

struct Queue {
    // Starts a thread ("old reports") that removes the files and returns at once.
    static void remove_old_automatic_files_in_background(const std::filesystem::path& folder);
    // The removal itself; gives how many removals succeeded.
    static size_t remove_old_automatic_files(const std::filesystem::path& folder);
};

}  // namespace vindle::reports::queue
