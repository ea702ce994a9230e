#pragma once
// The window's size decisions, apart from the window: the size that fits the
// movie (and the companion beside it) on the screen, the split of the window
// between the two movies, the present interval, how many display refreshes a
// present spans, and what of the window's size is remembered.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "desktop/settings/preferences.hpp"
#include "desktop/settings/settings.hpp"
#include "desktop/window/screen.hpp"

namespace vindle::desktop {

using LogicalSize = std::pair<double, double>;

struct FitInputs {
    std::optional<LogicalSize> movie_size;
    std::optional<LogicalSize> side_movie_size;
    bool side_beside = false;
    std::optional<double> width_override, height_override;
    double scale = 1.0;
    double height_offset = 0;                // the GUI above the movie, physical pixels
    std::optional<Size> work_area;           // of the window's screen
    Size frame{0, 0};                        // outer size minus inner size
    Size min_size{320, 200};                 // logical
    Size max_size{32767, 32767};             // physical
    std::optional<SavedWindowSize> restore;  // the size kept for this movie, logical
};

// The inner size the window is asked for (physical pixels). A kept size that
// fits the screen replaces the movie's size; the lines about it are logged.
Size fit_window_size(const FitInputs& in);

// The window split between the main movie and the companion beside it.
struct PaneLayout {
    std::pair<double, double> main_span{0, 1};
    std::optional<std::pair<double, double>> side_span;
    Size main_size{1, 1};
    std::optional<Size> side_size;
};
PaneLayout fit_viewports(uint32_t width, uint32_t height, double height_offset,
                         std::optional<LogicalSize> movie_size, std::optional<LogicalSize> side_movie_size,
                         bool side_beside);

// The shortest time between two presents: the display's interval, or the
// render-rate cap's when longer; at least 33.333 ms while the movie loads.
std::chrono::nanoseconds present_interval(std::chrono::nanoseconds frame_interval, MaxRenderRate cap,
                                          bool awaiting_movie);

// How many display refreshes each present spans, adapted to the draw time.
struct PresentSchedule {
    using Clock = std::chrono::steady_clock;
    uint32_t present_every = 1;
    std::chrono::nanoseconds in_between_draw{0};
    std::chrono::nanoseconds frame_draw{0};
    std::chrono::nanoseconds period_time{0};
    uint32_t fit_streak = 0;
    uint32_t step_down_after = 1;  // seconds
    bool just_stepped_down = false;
    std::optional<Clock::time_point> slower_logged, faster_logged;
    uint32_t slower_unlogged = 0, faster_unlogged = 0;

    // One present: `refreshes_per_frame` display refreshes per movie frame,
    // `gpu_unfinished` submissions not yet done. Returns the note to log, if any.
    std::optional<std::string> advance(uint32_t refreshes_per_frame, std::chrono::nanoseconds interval,
                                       size_t gpu_unfinished, Clock::time_point now);
};

// Display refreshes per movie frame: 1 without a frame rate.
uint32_t refreshes_per_frame(double frame_rate, std::chrono::nanoseconds interval);

// What to do with the window size kept for a movie.
struct WindowSizeDecision {
    enum class Kind : uint8_t { Nothing, Save, Forget };
    Kind kind = Kind::Nothing;
    SavedWindowSize value;
};
WindowSizeDecision decide_window_size(const std::optional<SavedWindowSize>& saved, bool maximized, Size inner,
                                      std::optional<Size> fitted, double scale);

// Keeps at most two presented frames in flight: waits for the oldest extra
// submissions, polling the device, for at most `limit` each. False when the
// GPU did not finish one in time (the device then counts as lost).
inline constexpr std::chrono::seconds GPU_BACKLOG_LIMIT{2};
bool wait_for_gpu_backlog(
    std::deque<uint64_t>& unfinished, uint64_t frames_submitted, const std::atomic<uint64_t>& frames_finished,
    const std::function<void()>& poll, std::chrono::nanoseconds limit = GPU_BACKLOG_LIMIT,
    const std::function<std::chrono::steady_clock::time_point()>& now = [] {
        return std::chrono::steady_clock::now();
    });

// Where the companion movie's own window opens: beside the main window on the
// right, else on the left, inside the work area; none lets the system place it.
struct SideWindowPlace {
    std::optional<std::pair<int32_t, int32_t>> position;
    Size outer;
};
SideWindowPlace side_window_place(std::pair<int32_t, int32_t> main_position, Size main_outer, Size main_inner,
                                  double scale, const std::optional<WorkArea>& area);

}  // namespace vindle::desktop
