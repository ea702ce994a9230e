#pragma once
// Where the time of each loop turn goes: seven kinds of work, the late
// wake-up and freeze lines (one a second at most), the frame statistics line
// (VINDLE_PERF_LOG) and the run summary every 60 s ("Last 60 s: ...").

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "render/backend.hpp"

namespace vindle::desktop {

namespace perf_log {

enum class Work : uint8_t {
    Input,
    LoadingAndNetwork,
    RunningTheGame,
    FreeingMemory,
    Drawing,
    WaitingForScreen,
    WaitingForGpu
};
inline constexpr size_t WORK_COUNT = 7;
std::string_view name(Work w);
// "{} ms" with the whole milliseconds.
std::string ms(std::chrono::nanoseconds d);
// The q-percentile of an ascending list (index round(q * (n - 1)), halves away from zero).
template <class T>
T percentile(const std::vector<T>& sorted, double q);

}  // namespace perf_log

struct PerfStats {
    std::chrono::nanoseconds interval{};
    std::vector<uint32_t> frame_times;  // microseconds, at most 16384
    std::chrono::nanoseconds render_time{0};
    std::chrono::nanoseconds present_time{0};
    std::chrono::nanoseconds running_mark{0};
    std::chrono::nanoseconds gpu_wait_mark{0};
    std::optional<std::chrono::steady_clock::time_point> last_line;
};

// What the run summary reads of the players.
struct SummaryFacts {
    uint64_t drawn = 0;                  // the main player's rendered frames
    std::optional<uint64_t> gpu_memory;  // bytes, when there are players
    std::optional<render::RedrawStats> redraw;
    std::optional<uint64_t> footprint;  // bytes
};

class PerfLog {
public:
    using Clock = std::chrono::steady_clock;
    using Instant = Clock::time_point;
    using Work = perf_log::Work;
    static constexpr size_t MAX_SAMPLES = 16384;

    // Opens a turn; `asked_resume` is the instant the loop asked to wake at,
    // when it woke because that instant came. Returns the line written, if any.
    std::optional<std::string> start_turn(Instant now, std::optional<Instant> asked_resume);
    void add(Work w, std::chrono::nanoseconds d);
    // Closes the turn; returns the freeze line written, if any.
    std::optional<std::string> end_turn(Instant now);

    // A presented (or skipped) picture, `since_last` after the previous redraw.
    void note_present(std::optional<std::chrono::nanoseconds> since_last);
    void count_ticked_turn() {
        turn_frames = 1;
        ++period_frames;
    }

    // The statistics line when due (needs `stats`); `report` is the main
    // player's renderer report.
    std::optional<std::string> stats_line(Instant now, const std::optional<render::PerfReport>& report);
    bool summary_due(Instant now) const;
    // The run summary; resets the period.
    std::string summary_line(Instant now, const SummaryFacts& facts, double* game_fps = nullptr,
                             double* p50 = nullptr, double* p95 = nullptr);

    std::array<std::chrono::nanoseconds, perf_log::WORK_COUNT> turn_work{};
    std::array<std::chrono::nanoseconds, perf_log::WORK_COUNT> period_work{};
    std::optional<Instant> turn_start;
    uint32_t turn_events = 0, turn_mouse_moves = 0, turn_tasks = 0, turn_frames = 0;
    std::optional<Instant> summary_since;
    std::optional<Instant> last_logged;
    uint32_t suppressed = 0;
    std::optional<std::chrono::nanoseconds> worst_turn;
    Work worst_work = Work::Input;
    uint32_t freezes = 0, late_wakes = 0;
    std::vector<uint32_t> summary_frame_times;
    uint32_t period_presents = 0, period_frames = 0;
    uint64_t drawn_mark = 0;
    std::optional<PerfStats> stats;

private:
    bool rate_limited(Instant now);
    std::string suppression_suffix();
};

// The process's footprint: RssAnon + VmSwap of a /proc/self/status text, bytes.
std::optional<uint64_t> footprint_of_status(std::string_view status);
std::optional<uint64_t> process_footprint();

}  // namespace vindle::desktop
