#pragma once
// The frame router: which side draws the movie's frames, the CPU (the software
// renderer, whose pictures the presenter shows) or the GPU side. It learns what
// frames cost on each side (CPU frames as pairs of an estimate and a time, GPU
// frame times, counts over windows of about two seconds), decides when frames
// move, and limits moves with a switch allowance and a hold time. Main thread
// only; every rule takes the current instant so that tests drive it with a
// clock of their own.

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "render/software/backend.hpp"

namespace vindle::hybrid {

using Clock = std::chrono::steady_clock;
using Instant = Clock::time_point;
using Estimate = render_software::Estimate;

// Seconds from `then` to `now`; none when the clock went backwards.
inline std::optional<double> seconds_since(Instant now, Instant then) {
    if (now < then) return std::nullopt;
    return std::chrono::duration<double>(now - then).count();
}
// An environment variable's value; none when unset.
std::optional<std::string_view> env(const char* name);

enum class Side : uint8_t { Cpu, Gpu };
enum class Route : uint8_t { Auto, Cpu, Gpu };
enum class OsMemory : uint8_t { Fine, Tight, Full };
std::string_view debug_text(Side side);
std::string_view debug_text(Route route);
std::string_view debug_text(OsMemory memory);

// damage + max(boxes, bitmaps) + caches + 2 x filters.
double weight(const Estimate& e);
std::string debug_text(const Estimate& e);

// The upper median of the values; none for an empty list.
std::optional<float> median(const std::vector<float>& values);
// Whether VINDLE_RENDERER leaves the hybrid renderer on (read at every call).
bool enabled();
bool enabled_for(std::optional<std::string_view> renderer);

// Older rules switched back on by VINDLE_ROUTER_OLD.
struct Old {
    bool timing = false;
    bool escape = false;
    bool return_ = false;
    bool prior = false;
    bool any() const { return timing || escape || return_ || prior; }
    std::string debug() const;
    static Old parse(std::optional<std::string_view> text);
    static Old from_env();
};

enum class ReturnRule : uint8_t { Unset, Faster, Fits };
// VINDLE_ROUTER_RETURN's value: "fits" or "faster" after trimming, in any case.
ReturnRule parse_return_rule(std::optional<std::string_view> text);
// VINDLE_ROUTE's value: "cpu" or "gpu" in any case, untrimmed; else Auto.
Route parse_route(std::optional<std::string_view> text);

// What the backend last changed, for the desktop's notice.
struct RendererChange {
    enum class Kind : uint8_t { None, Moved, Scale };
    Kind kind = Kind::None;
    bool to_gpu = false;
    uint16_t percent = 100;
    std::string describe() const;
};

// The router's finding for the "gpu-slower" note.
struct Verdict {
    enum class Kind : uint8_t { Slower, Quicker };
    Kind kind = Kind::Slower;
    std::optional<float> gpu_fixed_ms;
    double work = 0;
    float gpu_ms = 0;
    float cpu_ms = 0;
};

// A move to a side, with its reason.
struct Decision {
    Side side = Side::Cpu;
    std::string reason;
};

class Router {
public:
    explicit Router(Instant now, Route route = Route::Auto, Old old = {},
                    ReturnRule return_rule = ReturnRule::Unset,
                    std::optional<std::string> owner_rule = std::nullopt, size_t raster_threads = 1);

    // ---- Settings and conditions ----
    Side side = Side::Cpu;
    Route route = Route::Auto;
    Old old;
    ReturnRule return_rule = ReturnRule::Unset;
    std::optional<ReturnRule> told_return;
    std::optional<std::string> owner_rule;
    bool memory_short = false;
    bool memory_short_passing = false;
    float frame_budget = 1000.0f / 24.0f;
    uint64_t drawn_pixels = 0;
    size_t raster_threads = 1;
    std::optional<std::string> slower_rule;

    // ---- CPU learning ----
    std::deque<std::pair<Estimate, double>> samples;
    std::optional<Estimate> pending_estimate;
    float extra_main_ms = 0;
    float extra_ms = 0;
    bool slow_flag = false;
    bool not_learning = false;
    std::vector<float> cpu_recent_ms;
    std::vector<double> cpu_recent_weight;
    std::optional<double> escape_weight;
    std::optional<Instant> heavier_since;

    // ---- GPU learning ----
    std::vector<float> gpu_ms_list;
    std::deque<double> gpu_weights;
    std::deque<std::pair<double, float>> gpu_pairs;
    std::deque<float> cpu_guesses;
    std::vector<float> cpu_guess_log;
    std::optional<float> gpu_ms;
    std::optional<Instant> gpu_measured_at;
    uint64_t gpu_frames = 0;
    uint32_t gpu_skip = 0;
    std::optional<float> last_cpu_guess;
    std::optional<Estimate> last_gpu_estimate;
    std::optional<float> remembered_fixed_ms;
    uint64_t gpu_cache_pixels = 0;
    uint64_t gpu_filter_work = 0;

    // ---- Snapshot at a move to the GPU ----
    std::optional<float> cpu_ms_at_move;
    std::optional<double> cpu_weight_at_move;
    std::optional<double> overdraw_at_move;
    bool escape_back_armed = false;

    // ---- Windows ----
    std::optional<Instant> window_start;
    uint32_t window_frames = 0, window_late = 0, window_fits = 0, window_over80 = 0, window_quicker = 0;
    uint32_t slow_windows = 0, fit_windows = 0, quicker_windows = 0;
    bool mildly_slow = false;

    // ---- Switches and verdicts ----
    std::optional<Instant> last_switch;
    std::optional<Instant> gpu_only_at;
    float switches_left = 6;
    Instant refilled_at;
    Clock::duration hold = std::chrono::seconds(10);
    std::optional<float> found_slower;
    uint32_t retries = 0;
    uint32_t gpu_slower_votes = 0;
    uint32_t back_countdown = 0;
    std::optional<Verdict> verdict;
    bool verdict_pending = false;
    bool forget_gpu_on_move = false;
    bool told = false;
    uint32_t change_count = 0;
    RendererChange change;

    // Kept for the backend alone.
    uint64_t cpu_frame_count = 0;
    uint64_t gpu_frame_count = 0;

    // ---- Learning ----
    // Records a CPU frame: the frame's time (already made of raster and main
    // thread times), its estimate and whether it counts as a slow frame.
    // Answers whether the frame was learned from (for the governor).
    void note_cpu(const Estimate& estimate, float ms, Instant now);
    void note_gpu_frame(const Estimate& estimate, Instant now);
    void note_gpu(float gpu_ms, Instant now);
    void count(bool late, bool fits, bool quicker, Instant now);
    static std::optional<float> predict(const std::deque<std::pair<Estimate, double>>& samples,
                                        const Estimate& estimate);
    std::optional<float> predict(const Estimate& estimate) const { return predict(samples, estimate); }
    std::optional<float> heavy_jump_ms(const Estimate& estimate) const;
    std::optional<float> gpu_fixed_ms() const;
    std::pair<bool, float> gpu_known(Instant now) const;
    std::optional<float> cpu_for_gpu_frames() const;
    bool cpu_left_alike() const;
    // Forgets what was learned of the GPU (a new viewport size).
    void forget_gpu();

    // ---- Decisions ----
    bool memory_tight() const { return memory_short; }
    bool faster_regime() const;
    bool fits_regime() const;
    void tell_return();
    void remember_slower(float gpu_ms, double weight, std::optional<float> gpu_fixed_ms);
    std::optional<Decision> decide(const std::optional<Estimate>& estimate,
                                   const std::optional<std::string>& reason, Instant now);
    void switch_to(Side side, Instant now, const std::string& reason);
    void switch_uncounted(Instant now);
    bool may_escape_keeping(Instant now, bool keeping);
    bool may_switch(Instant now);
    bool may_switch_keeping(Instant now);
    bool escaping(const std::optional<Estimate>& estimate, Instant now);
    bool getting_slow(Instant now) const;
    std::optional<float> gpu_slower(Instant now) const;
    std::optional<float> gpu_slower_ever() const;
    std::optional<std::string> gpu_clearly_quicker(Instant now) const;
    void found_gpu_slower(float gpu_ms, float cpu_ms);
    std::optional<Estimate> coming_back() const;
    // The allowance as it would be now, without refilling it.
    float allowance_at(Instant now) const;
    // Steady slowness over the last `n` (2 or 4) CPU times.
    bool steady_slowness(size_t n) const;
    double largest_sample_weight() const;

private:
    void refill(Instant now);
};

}  // namespace vindle::hybrid
