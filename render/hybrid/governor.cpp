// The draw-scale governor.

#include "render/hybrid/governor.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/log.hpp"

namespace vindle::hybrid {

namespace {
// Watches the times of drawn frames and moves a three-step drawing scale down while they stay
// slow, and up again when a larger size is predicted to fit. Each frame time goes through govern,
// which gathers windows of at least a second, takes a median and compares it with the frame
// budget. switch_to then changes the level and restarts the timers, and the change is logged and
// stored in the router. A time counts only when it comes from the router's current side and the
// router is learning.
auto governor_log() { return vindle::logger("vindle_hybrid::governor"); }

// At least `s` seconds since `then` (a clock that went backwards counts as not yet).
bool at_least(Instant now, Instant then, double s) {
    auto a = seconds_since(now, then);
    return a && *a >= s;
}
}  // namespace

// The model has a fixed part of 0.53 and a part that grows with the area: scale 0.75 gives about
// 0.794 and 0.5 about 0.648, so halving both sides saves roughly a third, not three quarters.
float cost(float s) { return 1.0f - 0.47f * (1.0f - s * s); }

int64_t round_half_away(double v) { return int64_t(std::round(v)); }

// A floor above a step lifts that step: with floor 0.6 the levels draw at 1, 0.75 and 0.6.
float Governor::effective(size_t lvl) const { return std::min(std::max(LEVEL_SCALES[lvl], floor), 1.0f); }

std::optional<size_t> Governor::lower(size_t lvl, float fl) const {
    if (lvl >= 2) return std::nullopt;
    auto eff = [fl](size_t l) { return std::min(std::max(LEVEL_SCALES[l], fl), 1.0f); };
    // A step must shrink the scale by more than 0.05 to be worth taking. With floor 0.72, level 1
    // draws at 0.75 and level 2 at 0.72, so nothing lower is left below level 1.
    const float a = eff(lvl) - 0.05f;
    if (eff(lvl + 1) < a) return lvl + 1;
    if (lvl == 0 && eff(2) < a) return 2;
    return std::nullopt;
}

float Governor::ratio(size_t from, size_t to) const { return cost(effective(to)) / cost(effective(from)); }

void Governor::clear_history(Instant now) {
    // Unlike switch_to, this also drops the probe and the measured ratios, while level and
    // changed_at stay, so the current size is kept.
    probing = false;
    measured = {};
    window_ms.clear();
    window_start.reset();
    lower_since.reset();
    slow_since.reset();
    fast_since.reset();
    quiet_from = now;
}

ScaleChange Governor::switch_to(size_t target, Instant now, float old_ms, float new_ms) {
    ScaleChange c;
    // Read before level is overwritten, or both scales would come out the same.
    c.old_scale = auto_scale ? effective(level) : 1.0f;
    level = target;
    changed_at = now;
    quiet_from = now;
    window_ms.clear();
    window_start.reset();
    lower_since.reset();
    slow_since.reset();
    fast_since.reset();
    c.new_scale = auto_scale ? effective(target) : 1.0f;
    if (c.old_scale >= 0.95f) c.old_scale = 1;
    if (c.new_scale >= 0.95f) c.new_scale = 1;
    c.old_ms = old_ms;
    c.new_ms = new_ms;
    return c;
}

float Governor::draw_scale() const {
    float target = auto_scale ? effective(level) : 1.0f;
    float scale = target >= 0.95f ? 1.0f : target;
    scale = std::clamp(scale, 0.5f, 1.0f);
    if (!std::isfinite(scale)) scale = 1;
    return scale;
}

std::string change_line(const ScaleChange& c, Side side, float budget) {
    const auto pct = [](float s) { return round_half_away(double(s) * 100.0); };
    const char* on = side == Side::Cpu ? "CPU" : "GPU";
    if (c.new_scale > c.old_scale) {
        if (c.new_scale == 1)
            return fmt::format(
                "Drawing at full size again: frames at {}% took {:.1f} ms on the {}, about {:.1f} ms at "
                "full size against a {:.1f} ms frame",
                pct(c.old_scale), c.old_ms, on, c.new_ms, budget);
        return fmt::format(
            "Drawing at {}% of the window again: frames at {}% took {:.1f} ms on the {}, about {:.1f} ms "
            "at {}% against a {:.1f} ms frame",
            pct(c.new_scale), pct(c.old_scale), c.old_ms, on, c.new_ms, pct(c.new_scale), budget);
    }
    return fmt::format(
        "Drawing at {}% of the window: frames took {:.1f} ms on the {} against a {:.1f} ms frame",
        pct(c.new_scale), c.old_ms, on, budget);
}

bool router_will_not_act(const Router& r, Side side, Instant now, bool gpu_usable) {
    if (r.route != Route::Auto || r.allowance_at(now) < 1.0f) return true;
    if (side == Side::Cpu) {
        if (gpu_usable) return r.gpu_slower(now).has_value();
        return true;
    }
    // Content that only the GPU draws keeps frames there, so for 30 s a move by the router can't
    // be the remedy.
    if (r.gpu_only_at) {
        auto age = seconds_since(now, *r.gpu_only_at);
        if (!age || *age < 30.0) return true;
    }
    if (!r.gpu_ms) return false;
    auto guess = r.cpu_for_gpu_frames();
    if (!guess) return true;
    bool returning = r.fit_windows != 0 || 2 * r.window_fits > r.window_frames;
    // With a 41.7 ms budget, 100 ms on the GPU and a CPU guess of 60 ms, both tests pass (100 >
    // 83.3 and 75 > 60), so cpu_left_alike is asked as well as returning.
    if (*r.gpu_ms > 2 * r.frame_budget &&
        0.75f * *r.gpu_ms > std::max(*guess, r.cpu_ms_at_move.value_or(0.0f)))
        return !(r.cpu_left_alike() || returning);
    return !returning;
}

bool govern(Governor& g, Router& r, float ms, Side side, Instant now, bool gpu_usable) {
    if (side != r.side || r.not_learning) return false;
    const bool hint = router_will_not_act(r, side, now, gpu_usable);
    if (!std::isfinite(ms) || !g.auto_scale) return false;
    if (g.quiet_from) {
        auto q = seconds_since(now, *g.quiet_from);
        if (!q || *q < 2.0) return false;
    }
    if (!g.window_start) g.window_start = now;
    g.window_ms.push_back(ms);
    if (!at_least(now, *g.window_start, 1.0) || g.window_ms.size() < 4) return false;
    std::vector<float> sorted = std::exchange(g.window_ms, {});
    std::sort(sorted.begin(), sorted.end());
    // This is the upper median: of four times it is the third smallest, so a single spike doesn't
    // decide.
    const float m = sorted[sorted.size() / 2];
    g.window_start.reset();
    // The first window after a lowering tells what it really saved. Going from 80 ms at full size
    // to 60 ms at 75% gives 0.75, kept between 0.5625 and 1; a later raise divides by it instead
    // of using cost().
    if (g.probing && g.probe_ms > 0 && g.probe_to == g.level) {
        const float pr = g.effective(g.probe_to) / g.effective(g.probe_from);
        g.measured[g.probe_to] = std::clamp(m / g.probe_ms, pr * pr, 1.0f);
    }
    g.probing = false;
    const bool ready = !g.changed_at || at_least(now, *g.changed_at, 10.0);
    std::optional<ScaleChange> change;
    if (m <= 1.25f * g.frame_budget) {
        g.lower_since.reset();
        g.slow_since.reset();
        if (g.level == 0) return false;
        const float s = g.effective(g.level), s1 = g.effective(g.level - 1);
        size_t target;
        float factor;
        if (g.level - 1 == 0 || s1 > s + 0.05f) {
            target = g.level - 1;
            factor = g.measured[g.level] ? 1.0f / *g.measured[g.level] : cost(s1) / cost(s);
        } else {
            target = 0;
            factor = cost(g.effective(0)) / cost(s);
        }
        // With a 41.7 ms budget and no measured ratio, a median of 26 ms at 75% predicts 32.7 ms
        // at full size, under the 33.3 ms limit, while 27 ms predicts 34 and doesn't pass. The gap
        // between this 0.8 and the 1.25 above keeps the level from swinging.
        const float predicted = factor * m;
        if (predicted > 0.8f * g.frame_budget) {
            g.fast_since.reset();
            return false;
        }
        if (!g.fast_since) g.fast_since = now;
        if (ready && (!g.no_raise_before || now >= *g.no_raise_before) && at_least(now, *g.fast_since, 9.0)) {
            g.raised_at = now;
            change = g.switch_to(target, now, m, predicted);
        }
    } else {
        g.fast_since.reset();
        if (!g.slow_since) g.slow_since = now;
        const bool long_slow = side == Side::Gpu && at_least(now, *g.slow_since, 9.0);
        if (!hint && !long_slow) {
            g.lower_since.reset();
            return false;
        }
        if (!g.lower_since) g.lower_since = now;
        if (!(g.lowerings <= 5 && ready && (at_least(now, *g.lower_since, 3.0) || long_slow))) return false;
        auto target = g.lower(g.level, g.floor);
        if (!target) return false;
        if (g.raised_at) {
            // A raise that has to be undone within 30 s blocks further raises for 60 s.
            auto a = seconds_since(now, *g.raised_at);
            if (a && *a < 30.0) g.no_raise_before = now + std::chrono::seconds(60);
        }
        g.probing = true;
        g.probe_from = g.level;
        g.probe_to = *target;
        g.probe_ms = m;
        ++g.lowerings;
        change = g.switch_to(*target, now, m, g.ratio(g.probe_from, *target) * m);
    }
    if (!change) return false;
    governor_log()->info("{}", change_line(*change, side, g.frame_budget));
    const int64_t pct = std::clamp<int64_t>(round_half_away(double(change->new_scale) * 100.0), 0, 65535);
    r.change = RendererChange{RendererChange::Kind::Scale, false, uint16_t(pct)};
    ++r.change_count;
    return true;
}

}  // namespace vindle::hybrid
