#pragma once
// Freeing memory when the machine runs short: at most every 2 s the window
// reads the system's memory pressure and the process's footprint; under
// pressure the players free what they can rebuild, once, and again only when
// the footprint has grown by more than a tenth since.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace vindle::desktop {

// What the check reads of the system.
struct MemoryReadings {
    // The pressure is critical: the memory stall ("full avg10") is 10 % or more,
    // or less than 5 % of the memory is available.
    bool critical = false;
    std::optional<uint64_t> footprint;  // the process's RssAnon + VmSwap, bytes
    std::optional<uint64_t> memsize;    // physical memory, bytes
};

// The readings of this machine: /proc/pressure/memory, /proc/meminfo,
// /proc/self/status and sysinfo.
MemoryReadings read_memory();
// "full avg10" of a /proc/pressure/memory text, percent.
std::optional<double> pressure_full_avg10(std::string_view text);
// MemAvailable and MemTotal of a /proc/meminfo text, bytes.
std::optional<std::pair<uint64_t, uint64_t>> mem_available_and_total(std::string_view text);

struct MemoryRelief {
    using Clock = std::chrono::steady_clock;
    Clock::time_point last_check{};
    std::optional<uint64_t> released_footprint;
    bool memory_released = false;
    std::function<MemoryReadings()> read = read_memory;

    // Whether the players free memory on the turn that ticks at `tick_start`.
    bool check(Clock::time_point tick_start);
};

}  // namespace vindle::desktop
