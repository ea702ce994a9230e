/*
 * Keeps decode counters for the whole process, a millisecond clock and the switch that says
 * whether to use them. The switch and the clock's origin are function-local statics, set once on
 * first call even when threads race. `record_decode` does not consult `on()`, so that test belongs
 * to its caller.
 */
#include "render/bitmap/bitmap_stats.hpp"

#include "base/env.hpp"

namespace vindle::render::bitmap_stats {

std::array<DecodeCounters, 2> DECODES;

bool on_from_switch(std::optional<std::string_view> value) { return value && *value != "0"; }

bool on() {
    static const bool value = [] {
        const auto text = env_value("VINDLE_BITMAP_STATS");
        return on_from_switch(text ? std::optional<std::string_view>(*text) : std::nullopt);
    }();
    return value;
}

std::chrono::steady_clock::time_point start() {
    static const auto instant = std::chrono::steady_clock::now();
    return instant;
}

uint64_t clock_ms() {
    const auto since = std::chrono::steady_clock::now() - start();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    // On the very first call the origin may be captured after `now()`, so a negative difference is
    // possible.
    return ms > 0 ? static_cast<uint64_t>(ms) : 0;
}

void record_decode(DecodeGroup group, uint32_t width, uint32_t height,
                   std::optional<std::chrono::nanoseconds> spent) {
    auto& c = DECODES[static_cast<size_t>(group)];
    c.count.fetch_add(1, std::memory_order_relaxed);
    // Widening `width` first makes the whole product 64-bit.
    c.bytes.fetch_add(uint64_t{width} * height * 4, std::memory_order_relaxed);
    if (spent && spent->count() >= 0)
        c.nanos.fetch_add(static_cast<uint64_t>(spent->count()), std::memory_order_relaxed);
}

}  // namespace vindle::render::bitmap_stats
