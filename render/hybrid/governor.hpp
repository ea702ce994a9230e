#pragma once
// The draw-scale governor: while frames stay slow and moving them to the other
// side would not help, frames are drawn smaller than the window (75%, then 50%
// of each side) and stretched by the presenter; when a larger size is
// predicted to fit again they go back up. The movie's own size is a floor
// under every step.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "render/hybrid/router.hpp"

namespace vindle::hybrid {

inline constexpr std::array<float, 3> LEVEL_SCALES{1.0f, 0.75f, 0.5f};

// The time of a frame drawn at effective scale s, relative to full size.
float cost(float s);
// round(value), halves away from zero.
int64_t round_half_away(double value);

// The old and new scales and times of a change, for its log line.
struct ScaleChange {
    float old_scale = 1;
    float new_scale = 1;
    float old_ms = 0;
    float new_ms = 0;
};

class Governor {
public:
    size_t level = 0;
    float floor = 0;
    float frame_budget = 1000.0f / 24.0f;
    bool auto_scale = true;
    std::vector<float> window_ms;
    std::optional<Instant> window_start;
    std::array<std::optional<float>, 3> measured{};
    bool probing = false;
    size_t probe_from = 0;
    size_t probe_to = 0;
    float probe_ms = 0;
    std::optional<Instant> slow_since;
    std::optional<Instant> lower_since;
    std::optional<Instant> fast_since;
    std::optional<Instant> quiet_from;
    std::optional<Instant> changed_at;
    std::optional<Instant> raised_at;
    std::optional<Instant> no_raise_before;
    uint32_t lowerings = 0;

    float effective(size_t lvl) const;
    std::optional<size_t> lower(size_t lvl, float floor) const;
    float ratio(size_t from, size_t to) const;
    ScaleChange switch_to(size_t target, Instant now, float old_ms, float new_ms);
    // Clears the slow-frame history (every router switch, auto scale turned off).
    void clear_history(Instant now);
    // The scale frames are drawn at: 1 at 0.95 or more, within [0.5, 1].
    float draw_scale() const;
};

// Whether the router will act on slow frames, which makes lowering the size the wrong remedy.
bool router_will_not_act(const Router& router, Side side, Instant now, bool gpu_usable);

// Gives the governor a frame's time; logs a change and records it in the
// router. Answers whether the level changed.
bool govern(Governor& governor, Router& router, float ms, Side side, Instant now, bool gpu_usable);

// The info line of a change.
std::string change_line(const ScaleChange& change, Side side, float frame_budget);

}  // namespace vindle::hybrid
