#pragma once
// Stage statistics of the software renderer: nanoseconds and pixels per
// (context, stage), counted while `ON` is set.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

namespace vindle::render_software::stages {

enum class Stage : uint8_t {
    Shapes,
    Bitmaps1to1,
    BitmapsScaled,
    Layers,
    Rasterize,
    CopyOut,
    Blur,
    Glow,
    DropShadow,
    Bevel,
    ColorMatrix,
    OtherFilter,
    Damage,
    Ready,
};
inline constexpr size_t STAGE_COUNT = 14;
inline constexpr size_t CONTEXT_COUNT = 3;  // "frame", "cache", "offscreen"

inline constexpr const char* STAGE_NAMES[STAGE_COUNT] = {
    "shapes", "bitmaps_1to1", "bitmaps_scaled", "layers",       "rasterize",    "copy_out", "blur",
    "glow",   "drop_shadow",  "bevel",          "color_matrix", "other_filter", "damage",   "ready"};
inline constexpr const char* CONTEXT_NAMES[CONTEXT_COUNT] = {"frame", "cache", "offscreen"};

enum class Context : uint8_t { Frame = 0, Cache = 1, Offscreen = 2 };

inline std::atomic<bool> ON{false};
inline std::array<std::array<std::atomic<uint64_t>, STAGE_COUNT>, CONTEXT_COUNT> NS{};
inline std::array<std::array<std::atomic<uint64_t>, STAGE_COUNT>, CONTEXT_COUNT> PIXELS{};
inline thread_local uint8_t CTX = 0;
inline thread_local uint64_t COUNTED = 0;

// A timed piece of work: opened when `ON` is set, credits its own time (less
// what nested scopes on this thread already counted) and its pixels on `end`.
class Scope {
public:
    Scope() : active_(ON.load(std::memory_order_relaxed)) {
        if (active_) {
            start_ = std::chrono::steady_clock::now();
            counted_at_start_ = COUNTED;
        }
    }
    void end(Stage stage, uint64_t pixels) {
        if (!active_) return;
        active_ = false;
        auto now = std::chrono::steady_clock::now();
        int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now - start_).count();
        uint64_t elapsed = ns > 0 ? static_cast<uint64_t>(ns) : 0;
        uint64_t nested = COUNTED - counted_at_start_;
        uint64_t own = nested > elapsed ? 0 : elapsed - nested;
        COUNTED += own;
        size_t ctx = CTX < CONTEXT_COUNT ? CTX : 0;
        NS[ctx][static_cast<size_t>(stage)].fetch_add(own, std::memory_order_relaxed);
        PIXELS[ctx][static_cast<size_t>(stage)].fetch_add(pixels, std::memory_order_relaxed);
    }

private:
    bool active_;
    std::chrono::steady_clock::time_point start_{};
    uint64_t counted_at_start_ = 0;
};

// Sets the thread's stage context for its lifetime and restores the previous one.
class ContextGuard {
public:
    explicit ContextGuard(Context c) : previous_(CTX) { CTX = static_cast<uint8_t>(c); }
    ~ContextGuard() { CTX = previous_; }
    ContextGuard(const ContextGuard&) = delete;
    ContextGuard& operator=(const ContextGuard&) = delete;

private:
    uint8_t previous_;
};

inline void set_context(Context c) { CTX = static_cast<uint8_t>(c); }

// The text of VINDLE_SW_SKIP, read once per process ("" when unset or not UTF-8).
const std::string& skips();

// The 42 nanosecond counters in index order (context * 14 + stage), each
// swapped with 0.
std::array<uint64_t, CONTEXT_COUNT * STAGE_COUNT> take_ns();
// The pixel counter of one index, swapped with 0.
uint64_t take_pixels(size_t index);

}  // namespace vindle::render_software::stages
