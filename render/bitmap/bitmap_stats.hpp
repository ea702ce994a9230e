#pragma once
// Process-wide bitmap statistics, kept while the switch VINDLE_BITMAP_STATS is on.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vindle::render::bitmap_stats {

// Whether statistics are kept: read once from VINDLE_BITMAP_STATS. Any value
// but exactly "0" turns them on, the empty text included; unset leaves them off.
// (This switch keeps its own rule rather than the engine-wide on/off words.)
bool on();
// Interprets the variable's text as on() does (exposed for tests).
bool on_from_switch(std::optional<std::string_view> value);

// The instant statistics measure time from, captured on first use.
std::chrono::steady_clock::time_point start();
// The statistics clock: whole milliseconds since start(), 0 if the clock reads earlier.
uint64_t clock_ms();

enum class DecodeGroup : uint8_t { Jpeg = 0, Lossless = 1 };

struct DecodeCounters {
    std::atomic<uint64_t> count{0};  // successful decodes
    std::atomic<uint64_t> bytes{0};  // width * height * 4 per decode
    std::atomic<uint64_t> nanos{0};  // time spent decoding, when measured
};

// Group 0: decode_define_bits_jpeg; group 1: decode_define_bits_lossless.
extern std::array<DecodeCounters, 2> DECODES;

// Adds one successful decode to a group; the time only when it was measured.
void record_decode(DecodeGroup group, uint32_t width, uint32_t height,
                   std::optional<std::chrono::nanoseconds> spent);

}  // namespace vindle::render::bitmap_stats
