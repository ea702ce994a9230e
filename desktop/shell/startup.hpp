#pragma once
// How long the start takes: the process start, the launcher's Play press and
// four milestones of the window, summarised once the first frame is drawn.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vindle::desktop::startup {

using Clock = std::chrono::steady_clock;

// Sets STARTED to now and PLAY_PRESSED_BEFORE from VINDLE_LAUNCHER_PLAY_TIME.
void note_process_start();
Clock::time_point started();
std::optional<std::chrono::milliseconds> play_pressed_before();

// Milliseconds in VINDLE_LAUNCHER_PLAY_TIME's form: digits, one optional
// leading "+", within u64.
std::optional<uint64_t> parse_play_time(std::string_view text);
// How long before `now_since_epoch` the press at `press_ms` was; none when in the future.
std::optional<std::chrono::milliseconds> play_pressed_before(uint64_t press_ms,
                                                             std::chrono::milliseconds now_since_epoch);

// Removes the launcher's marker file (VINDLE_LAUNCHER_STARTING) once per process.
void tell_launcher_shown();

}  // namespace vindle::desktop::startup

namespace vindle::desktop {

class Startup {
public:
    enum class Milestone : uint8_t { GraphicsReady, WindowShown, MovieLoaded, FirstFrame };
    static constexpr std::string_view name(Milestone m);

    // Notes a milestone once, as the time since the process started.
    void note(Milestone m);
    void note_at(Milestone m, std::chrono::nanoseconds since_start);
    std::optional<std::chrono::nanoseconds> at(Milestone m) const { return at_[static_cast<size_t>(m)]; }

    // "Startup, since the process started[, Play pressed X s before it started]: ..."
    std::string summary(std::optional<std::chrono::milliseconds> play_pressed_before) const;
    // Logs `summary` at info level.
    void first_frame() const;

private:
    std::optional<std::chrono::nanoseconds> at_[4];
};

constexpr std::string_view Startup::name(Milestone m) {
    switch (m) {
        case Milestone::GraphicsReady: return "graphics ready";
        case Milestone::WindowShown: return "window shown";
        case Milestone::MovieLoaded: return "movie loaded";
        case Milestone::FirstFrame: return "first frame";
    }
    return {};
}

}  // namespace vindle::desktop
