#pragma once
// What the machine says about itself for a report: the UTC time text, the
// processor, free memory and the operating system.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vindle::reports {

// "YYYY-MM-DDTHH:MM:SSZ" of the whole seconds since the epoch (0 before it);
// the year has at least four digits and all that it needs.
std::string iso_time(std::chrono::system_clock::time_point time);
std::string iso_time_of_seconds(int64_t seconds);

namespace cpu {
struct Description {
    std::string brand;
    std::string features;
    std::optional<uint32_t> cores;
};
Description describe();
// The brand text of the 48 bytes of the CPUID brand leaves: decoded as UTF-8
// with U+FFFD for bad sequences, NULs and white space trimmed at both ends.
std::string brand_from_bytes(std::string_view bytes48);
// The ten feature words for the features reported (in the fixed order).
std::string features_text(const bool present[10]);
// Physical cores from /proc/cpuinfo text: distinct (physical id, core id) pairs.
std::optional<uint32_t> cores_from_cpuinfo(std::string_view cpuinfo);
}  // namespace cpu

namespace memory {
// MemFree plus Inactive of /proc/meminfo in MiB; none when it cannot be read.
std::optional<uint64_t> free_mb();
std::optional<uint64_t> free_mb_from(std::string_view meminfo);
// The machine's memory size in MiB; none when it cannot be read.
std::optional<uint64_t> total_mb();
}  // namespace memory

namespace os {
struct Description {
    std::string name;     // NAME (and VARIANT) of os-release, "Linux" without one
    std::string version;  // VERSION_ID, "Unknown" without one
};
// Looked up once per process.
const Description& describe();
Description from_os_release(std::string_view text);
}  // namespace os

// Logical processors this process may run on, at least 1.
uint32_t threads_online();

}  // namespace vindle::reports
