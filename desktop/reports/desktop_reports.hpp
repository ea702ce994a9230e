#pragma once
// The player's own side of problem reports: notes and run facts written into
// this process's session record at once, the game id every report of this
// player names, the crash text of this run, the hand-over of the report form
// to the launcher, and what a report made by the user gathers.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "desktop/reports/games.hpp"
#include "desktop/reports/report.hpp"
#include "desktop/reports/reportnow.hpp"
#include "desktop/reports/session.hpp"
#include "desktop/reports/text.hpp"

namespace vindle::desktop::reports {

// The shared report services are reached from here as well
// (`reports::session::current()` inside the desktop).
using namespace vindle::reports;

// The release number and build commit the player's reports carry.
std::string_view release();
std::string_view commit();

// When this player started (set once at start-up; the epoch while unset).
void set_started(std::chrono::system_clock::time_point when);
std::chrono::system_clock::time_point started();
// The highest memory footprint of this process seen so far, in MiB (0: none yet).
extern std::atomic<uint64_t> PEAK_MEMORY;
// Whether the window's display shows HDR: 0 not known, 2 yes, anything else no.
extern std::atomic<uint8_t> DISPLAY_HDR;
// Raises PEAK_MEMORY to `mb` when that is higher.
void raise_peak_memory(uint64_t mb);

// Adds a note to the current record (the first 500 characters; the first
// note or crash message stays) and rewrites the session file.
void note(std::string_view text);
// "the GPU was lost (first time this run): " and the text, noted on a thread of its own.
void gpu_lost(std::string text);

struct RunFacts {
    struct GpuFacts {
        uint32_t msaa = 1;
        std::optional<uint64_t> memory_budget_mb;
    };
    struct RouterFacts {
        uint64_t cpu_frames = 0;
        uint64_t gpu_frames = 0;
        float drawing_scale = 1.0f;
    };
    std::optional<GpuFacts> gpu;
    std::string quality;
    std::optional<RouterFacts> router;
    double game_fps = 0;
    double frame_ms_median = 0;
    double frame_ms_p95 = 0;
};
// Stores the run facts in the current record on a thread of its own.
void performance(RunFacts facts);
// The storing itself, on the caller's thread.
void store_run_facts(const RunFacts& facts);
// Rounded to one decimal, halves away from zero.
double one_decimal(double v);

// The crash file's text when it was modified at or after `since`.
std::optional<std::string> crash_file_since(std::chrono::system_clock::time_point since);

// Only ASCII letters, digits, "-" and "_", at most 32 of them, letters lower-cased.
std::string game_name(std::string_view value);
// The game this player's reports name: VINDLE_LAUNCHER_GAME when it gives a
// name, else the movie's host, else "unknown".
std::string game_id(const std::optional<std::string>& movie_url);

// Asks the launcher for its report form ("open-form.json"), on a thread of its own.
void report_problem();
// The request file's writing (the thread's work); the error is shown in the warning.
std::expected<void, std::string> write_open_form(const std::filesystem::path& folder, std::string_view game);

// A user's report: the current record's report made manual and fresh, with
// the reason, the crash text of this run or of the run before, and the log tail.
std::pair<Report, ReportExtras> manual_parts(std::string_view reason, std::string_view description,
                                             std::string_view character);

// Start-up: notes the start time, scans the sessions of dead processes and
// writes this process's first record (movie URL, memory size, log file).
void start_session(const std::optional<std::string>& movie_url,
                   const std::optional<std::filesystem::path>& log);

}  // namespace vindle::desktop::reports
