/*
 * Measures the start against one steady-clock instant, taken once per process by whichever call
 * needs it first. The free functions share that instant and, set under the same once-flag, how
 * long before it the launcher's Play press came. A Startup object stores its milestones as offsets
 * from the instant, and its summary line joins them with the Play press. The instant is taken
 * lazily, so time spent before the first call is in none of the offsets.
 */
#include "desktop/shell/startup.hpp"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

#include <fmt/format.h>

#include "base/log.hpp"

namespace vindle::desktop::startup {

namespace {
Clock::time_point started_at;
std::optional<std::chrono::milliseconds> play_before;
std::once_flag start_once;
std::atomic<bool> launcher_told{false};
}  // namespace

std::optional<uint64_t> parse_play_time(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        uint64_t d = static_cast<uint64_t>(c - '0');
        // Tested before multiplying, so v * 10 + d can't wrap. With v = 1844674407370955161, a
        // next digit of 5 gives exactly UINT64_MAX and passes, while 6 is refused.
        if (v > (UINT64_MAX - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

std::optional<std::chrono::milliseconds> play_pressed_before(uint64_t press_ms,
                                                             std::chrono::milliseconds now_since_epoch) {
    if (now_since_epoch.count() < 0) return std::nullopt;
    auto now = static_cast<uint64_t>(now_since_epoch.count());
    // A later press would wrap the unsigned subtraction. A press at 1000 with now at 1250 gives
    // 250 ms.
    if (press_ms > now) return std::nullopt;
    return std::chrono::milliseconds(static_cast<int64_t>(now - press_ms));
}

void note_process_start() {
    std::call_once(start_once, [] {
        started_at = Clock::now();
        const char* raw = std::getenv("VINDLE_LAUNCHER_PLAY_TIME");
        if (!raw) return;
        auto press = parse_play_time(raw);
        if (!press) return;
        // The press is in wall-clock milliseconds, so it is compared with system_clock; a
        // steady_clock value has no relation to the epoch.
        auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::system_clock::now().time_since_epoch());
        play_before = play_pressed_before(*press, now);
    });
}

Clock::time_point started() {
    note_process_start();
    return started_at;
}

std::optional<std::chrono::milliseconds> play_pressed_before() {
    note_process_start();
    return play_before;
}

void tell_launcher_shown() {
    // The exchange lets a single caller through, even when several threads arrive together.
    if (launcher_told.exchange(true)) return;
    if (const char* marker = std::getenv("VINDLE_LAUNCHER_STARTING")) ::unlink(marker);
}

}  // namespace vindle::desktop::startup

namespace vindle::desktop {

namespace {
std::string seconds(std::chrono::nanoseconds d) {
    return fmt::format("{:.2f}", std::chrono::duration<double>(d).count());
}
}  // namespace

void Startup::note_at(Milestone m, std::chrono::nanoseconds since_start) {
    auto& slot = at_[static_cast<size_t>(m)];
    // The first note wins; later ones change nothing and log nothing.
    if (slot) return;
    if (since_start.count() < 0) since_start = {};
    slot = since_start;
    vindle::logger("vindle_desktop::startup")->debug("Startup: {} at {} s", name(m), seconds(since_start));
}

void Startup::note(Milestone m) { note_at(m, startup::Clock::now() - startup::started()); }

std::string Startup::summary(std::optional<std::chrono::milliseconds> play_pressed_before) const {
    std::string out = "Startup, since the process started";
    if (play_pressed_before)
        out += fmt::format(", Play pressed {} s before it started", seconds(*play_pressed_before));
    out += ": ";
    bool first = true;
    // Lists milestones in enum order, whatever order they were noted in; the bound must match the
    // size of at_ and the enum.
    for (size_t i = 0; i < 4; ++i) {
        if (!at_[i]) continue;
        if (!first) out += ", ";
        first = false;
        out += fmt::format("{} at {} s", name(static_cast<Milestone>(i)), seconds(*at_[i]));
    }
    return out;
}

void Startup::first_frame() const {
    vindle::logger("vindle_desktop::startup")->info("{}", summary(startup::play_pressed_before()));
}

}  // namespace vindle::desktop
