#pragma once
// Files in the cache folder that only the build that wrote them can use (the
// GPU pipeline cache in "pipelines"): wiped when "engine-version" names another
// build.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vindle::desktop {

struct Wiped {
    std::optional<std::string> previous;
    std::string current;
    std::vector<std::string> removed;
    std::vector<std::string> errors;

    // "Cleared the engine cache for a new version (A -> B): pipelines[; couldn't remove ...]"
    std::string line() const;
};

// Compares "engine-version" in `cache_dir` with `version` and wipes the folders
// of older builds when they differ. Never fails: problems are in `errors`.
std::optional<Wiped> check_engine_cache(const std::filesystem::path& cache_dir, const std::string& version);

}  // namespace vindle::desktop
