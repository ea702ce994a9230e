#pragma once
// Graphics-API trials: a locked trial file per API being tried tells the next
// start that the process died while trying it. Marks per API ("worked",
// "crashed", "lost-often", "unexplained") live as small text files in the
// trials directory, the folder "graphics" of the cache directory.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vindle::desktop {

namespace fs = std::filesystem;

struct MarkEntry {
    std::string api;
    uint32_t count = 1;
    uint64_t time = 0;      // seconds since the Unix epoch
    uint32_t sessions = 0;  // program starts counted since `time`
    friend bool operator==(const MarkEntry&, const MarkEntry&) = default;
};

// Now in whole seconds since the Unix epoch (0 when the clock reads earlier).
uint64_t unix_now();
// Whether a "crashed" or "lost-often" entry holds its API back at `now`.
bool in_force(const MarkEntry& e, uint64_t now);
// "{:.1} days ago, {} session{} since".
std::string age_text(uint64_t time, uint32_t sessions, uint64_t now);

// A running trial: its trial file, locked by this process. Dropping it ends the
// trial (the file is unlocked and removed).
class Trial {
public:
    // Creates and locks "trial-<pid>-<api>"; none when that fails.
    static std::optional<Trial> start(const fs::path& dir, std::string_view api);
    Trial(Trial&& o) noexcept : path_(std::move(o.path_)) { o.path_.clear(); }
    Trial& operator=(Trial&& o) noexcept;
    Trial(const Trial&) = delete;
    ~Trial();
    const fs::path& path() const { return path_; }

private:
    explicit Trial(fs::path p) : path_(std::move(p)) {}
    fs::path path_;
};

struct BackendTrials {
    static std::vector<MarkEntry> marks(const fs::path& dir, std::string_view mark, uint64_t now);
    static void write(const fs::path& dir, std::string_view mark, const std::vector<MarkEntry>& entries);
    static void add(const fs::path& dir, std::string_view mark, std::string_view api, uint64_t now);
    static void remove(const fs::path& dir, std::string_view mark, std::string_view api);
    static void finish(const fs::path& dir, std::optional<Trial> trial, std::string_view api, bool worked,
                       uint64_t now);
    static bool lost_often(const fs::path& dir, uint64_t now);
    // The opening steps, once per process: make the directory (false and a
    // warning when that fails), turn dead processes' trial files into "crashed"
    // marks, count this session in every mark.
    static bool open(const fs::path& dir);
    static void note_crashes(const fs::path& dir, uint64_t now);
    static void count_session(const fs::path& dir, uint64_t now);
    // "Graphics marks: ..." items, or "none".
    static std::string describe_marks(const fs::path& dir, uint64_t now);
    // Whether another live process holds a trial file of this API locked.
    static bool held_by_other(const fs::path& dir, std::string_view api);
};

// Running trials of this process (for the crash paths).
size_t open_trials();
// Ends every running trial without a mark; does nothing when the list is busy.
void end_running_trials();

}  // namespace vindle::desktop
