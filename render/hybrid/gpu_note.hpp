#pragma once
// Notes about this machine's GPU kept across runs: "gpu-slower" (frames were
// found slower on the GPU than on the CPU) and "gpu-hung" (the GPU hung or was
// reset while drawing frames), small text files in the folder "graphics" of the
// cache directory. A note belongs to one backend, adapter, driver and memory
// size (its key); a note of another key is not used.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "gpu/gpu.hpp"

namespace vindle::hybrid {

// Note files larger than this are not read.
inline constexpr uint64_t NOTE_SIZE_LIMIT = 64 * 1024;

enum class HangState : uint8_t { Held = 0, TriedAgain = 1, Lapsed = 2 };

struct GpuNote {
    std::string gpu;
    float gpu_ms = 0;
    float cpu_ms = 0;
    double work = 0;
    std::optional<float> gpu_fixed_ms;
    uint64_t saved = 0;
    uint32_t sessions = 0;
    uint32_t hangs = 0;

    // None when the file is missing, too large, a link, not UTF-8 or lacks a
    // required field.
    static std::optional<GpuNote> read(const std::filesystem::path& path);
    static std::optional<GpuNote> parse(std::string_view text);
    std::string text() const;
    // Written whole through a temporary file renamed over the target.
    std::error_code write(const std::filesystem::path& path) const;
    static std::string key(const gpu::AdapterInfo& adapter, uint64_t memory);
    static bool first_in_process(const std::filesystem::path& path);
    HangState hang_state(uint64_t now) const;
    static std::string hang_latch_text(uint32_t hangs);
    // The hold-off span in days for a count of hangs (2 and more).
    static uint32_t span_days(uint32_t hangs);
};

// The UTC civil date of a Unix time, "YYYY-MM-DD".
std::string date(uint64_t secs);
// The system clock in whole Unix seconds, 0 before 1970.
uint64_t unix_now();
// The shortest round-trip decimal form, never with an exponent.
std::string number_text(double value, bool single);

}  // namespace vindle::hybrid
