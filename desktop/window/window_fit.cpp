/*
 * Works out window sizes and positions, the split between two movies, present timing and what is
 * remembered of a size, from plain values and without touching a window. The functions don't call
 * one another; they share the header's types and a habit of turning NaN, zero and negative input
 * into something usable before rounding to whole pixels. PresentSchedule::advance is the one with
 * memory: its fields carry over from present to present, and it takes as input a refresh count
 * such as refreshes_per_frame returns. Lengths are physical pixels unless called logical, which
 * means divided by the scale factor.
 */
#include "desktop/window/window_fit.hpp"

#include <algorithm>
#include <cmath>
#include <thread>

#include <fmt/format.h>

#include "base/fatal.hpp"
#include "base/log.hpp"

namespace vindle::desktop {

namespace {

auto window_fit_log() { return vindle::logger("vindle_desktop::app"); }

std::string optional_size(const std::optional<Size>& s) {
    return s ? fmt::format("Some({}x{})", s->first, s->second) : std::string("None");
}

}  // namespace

// Starts from the movie's size or the overrides, shrinks that to the work area, clamps it to the
// smallest and largest size, and lets a kept size replace the result last. A scale that is zero,
// negative, NaN or infinite is fatal, because the kept size is divided by it further down.
Size fit_window_size(const FitInputs& in) {
    const double s = in.scale;
    if (!(s > 0) || !std::isfinite(s)) vindle::fatal("The window's scale factor must be positive and finite");
    const double offset = in.height_offset;
    const double mw = in.movie_size ? in.movie_size->first : 0.0;
    const double mh = in.movie_size ? in.movie_size->second : 0.0;
    double w = mw;
    if (in.side_beside && in.side_movie_size) {
        const auto [sw, sh] = *in.side_movie_size;
        // The companion is scaled to the main movie's height: 300x300 beside 1000x600 becomes 600
        // wide, so the pair is 1600 wide. A companion without height adds nothing, which avoids a
        // division by zero.
        w = sh > 0 ? mw + sw * mh / sh : mw;
    }
    double W = 0, H = 0;
    if (in.width_override && in.height_override) {
        W = *in.width_override;
        H = *in.height_override;
    } else if (in.width_override) {
        W = *in.width_override;
        // The missing side follows from the movie's proportions. Without a movie size this is 0 /
        // 0, a NaN that at_least_one turns into 1.
        H = mh * W / w;
    } else if (in.height_override) {
        H = *in.height_override;
        W = w * H / mh;
    } else {
        // The scale factor applies here only; overrides are taken as physical pixels.
        W = w * s;
        H = mh * s;
    }
    // std::max(v, 1.0) would hand a NaN back, since comparisons with NaN are false, so it is
    // tested first. The result also serves as divisor below and must not be zero.
    auto at_least_one = [](double v) { return std::isnan(v) ? 1.0 : std::max(v, 1.0); };
    W = at_least_one(W);
    H = at_least_one(H);

    const double frame_w = in.frame.first, frame_h = in.frame.second;
    uint32_t width = 0, height = 0;
    if (in.work_area) {
        const double fw = (double(in.work_area->first) - frame_w) / W;
        // The GUI's height is taken off before dividing because it doesn't shrink with the movie.
        // With a 1920x1040 work area, a 16x39 frame, an offset of 40 and a wanted 2000x1500, fw is
        // 0.952 and fh 961/1500 = 0.641; the smaller one gives about 1281x961, and 1001 high with
        // the GUI added back.
        const double fh = (double(in.work_area->second) - frame_h - offset) / H;
        double f = std::min(fw, fh);
        if (std::isnan(f)) f = fw;
        // The movie is shrunk to fit but not enlarged to fill the screen.
        f = std::min(f, 1.0);
        // The factor is zero or negative when the frame and GUI leave no room at all; the size
        // then stays unscaled and the clamp below bounds it.
        if (!(f > 0)) f = 1.0;
        width = std::max<uint32_t>(round_u32(W * f), 1);
        height = std::max<uint32_t>(round_u32(double(round_u32(H * f)) + offset), 1);
    } else {
        width = round_u32(W);
        height = round_u32(offset + double(round_u32(H)));
    }
    // The smallest size wins over the largest when the screen is smaller than it.
    auto clamp = [](uint32_t v, double lo, uint32_t hi) {
        const uint32_t low = round_u32(lo);
        return std::max(std::min(v, hi), low);
    };
    // The smallest size is logical and the largest physical, so only the former is multiplied: at
    // scale 1.5, 320x200 becomes 480x300 pixels.
    width = clamp(width, in.min_size.first * s, in.max_size.first);
    height = clamp(height, in.min_size.second * s, in.max_size.second);
    Size fitted{width, height};

    if (in.restore) {
        const SavedWindowSize& saved = *in.restore;
        // The room for the inner size is the work area less the frame. The subtraction is signed
        // and floored at 0, as an unsigned one would wrap when the frame is larger than the area.
        const Size available =
            in.work_area
                ? Size{uint32_t(std::max<int64_t>(int64_t(in.work_area->first) - int64_t(frame_w), 0)),
                       uint32_t(std::max<int64_t>(int64_t(in.work_area->second) - int64_t(frame_h), 0))}
                : in.max_size;
        const double a = s;
        // An entry that only says "maximized" has no size; the fitted one stands in for the room
        // check and is then left as it is.
        const auto [sw, sh] = saved.size.value_or(LogicalSize{double(width) / a, double(height) / a});
        auto restored = [&](double value, double smallest_logical,
                            uint32_t avail) -> std::optional<uint32_t> {
            const uint32_t smallest = round_u32(smallest_logical * a);
            // Besides reporting a lack of room, this upholds std::clamp's condition that the lower
            // bound isn't above the upper one.
            if (avail < smallest) return std::nullopt;
            if (!std::isfinite(value)) return smallest;
            return std::clamp(round_u32(value * a), smallest, avail);
        };
        // At scale 1.25 the smallest restored size is 600x375 pixels, and a kept width of 1000 is
        // asked as 1250 if the screen has that much. One side without room rejects both, and the
        // fitted size stands.
        auto rw = restored(sw, 480, available.first);
        auto rh = restored(sh, 300, available.second);
        if (!rw || !rh) {
            window_fit_log()->warn(
                "Window: the size kept for this movie, {}x{} logical, isn't restored: the screen ({}, "
                "largest {}) "
                "has no room for the smallest",
                sw, sh, optional_size(in.work_area), optional_size(in.max_size));
        } else if (saved.size) {
            window_fit_log()->info("Window: the size kept for this movie, {}x{} logical, asked as {}x{}{}",
                                   sw, sh, *rw, *rh, saved.maximized ? ", maximized" : "");
            fitted = {*rw, *rh};
        }
    }
    return fitted;
}

// Places three pixel edges: x0 to x1 is the main movie, x1 to x2 the companion. Spans are returned
// as fractions of the window's width, sizes in pixels. Without a companion of positive size the
// main movie gets the full width.
PaneLayout fit_viewports(uint32_t width, uint32_t height, double height_offset,
                         std::optional<LogicalSize> movie_size, std::optional<LogicalSize> side_movie_size,
                         bool side_beside) {
    PaneLayout out;
    const uint32_t A = round_u32(std::max(double(height) - height_offset, 0.0));
    const double W = width;
    bool beside = side_beside && side_movie_size && side_movie_size->first > 0 && side_movie_size->second > 0;
    uint32_t x0 = 0, x1 = width, x2 = width;
    if (beside) {
        const double q = side_movie_size->first / side_movie_size->second;
        const double mw = movie_size ? movie_size->first : 0, mh = movie_size ? movie_size->second : 0;
        if (mw > 0 && mh > 0) {
            const double p = mw / mh;
            // D is the largest common height at which both movies fit side by side. For 1000x600
            // and 300x600 in a 1500x640 window with an offset of 40, D is 600, the widths are 1000
            // and 300, the padding is 100, and the edges are 100, 1100 and 1400.
            double D = std::min(double(A), W / (p + q));
            if (std::isnan(D)) D = A;
            const double m = p * D, n = q * D;
            const double pad = std::max((W - m - n) / 2, 0.0);
            // Running edges are rounded, not the separate widths, so the panes share x1 exactly,
            // with neither gap nor overlap.
            x0 = std::min(width, round_u32(pad));
            x1 = std::min(width, round_u32(pad + m));
            x2 = std::min(width, round_u32(pad + m + n));
        } else {
            // While the main movie's size is unknown, the companion sits at the right at full
            // height but takes at most half the width: with W 1000 and A 800, a ratio of 0.5 gives
            // 400, a ratio of 1 is cut to 500.
            double g = std::min(q * A, W / 2);
            if (std::isnan(g)) g = q * A;
            const uint32_t gi = std::min(round_u32(g), width);
            x0 = 0;
            x1 = width - gi;
            x2 = width;
        }
    }
    auto frac = [&](uint32_t x) { return width == 0 ? 0.0 : double(x) / W; };
    out.main_span = width == 0 ? std::pair{0.0, 1.0} : std::pair{frac(x0), frac(x1)};
    out.main_size = {std::max<uint32_t>(x1 - x0, 1), A};
    if (beside) {
        out.side_span = width == 0 ? std::pair{0.0, 1.0} : std::pair{frac(x1), frac(x2)};
        out.side_size = Size{std::max<uint32_t>(x2 - x1, 1), A};
    }
    return out;
}

std::chrono::nanoseconds present_interval(std::chrono::nanoseconds frame_interval, MaxRenderRate cap,
                                          bool awaiting_movie) {
    using std::chrono::nanoseconds;
    // Each cap is a lower bound on the interval, so a display slower than the cap keeps its own
    // pace.
    nanoseconds interval = frame_interval;
    switch (cap) {
        case MaxRenderRate::Display: break;
        case MaxRenderRate::Fps60: interval = std::max(interval, nanoseconds(16'666'667)); break;
        case MaxRenderRate::Fps120: interval = std::max(interval, nanoseconds(8'333'333)); break;
        case MaxRenderRate::Fps144: interval = std::max(interval, nanoseconds(6'944'444)); break;
        case MaxRenderRate::Fps240: interval = std::max(interval, nanoseconds(4'166'667)); break;
    }
    if (awaiting_movie && interval <= nanoseconds(33'333'000)) interval = nanoseconds(33'333'000);
    return interval;
}

uint32_t refreshes_per_frame(double frame_rate, std::chrono::nanoseconds interval) {
    if (!(frame_rate > 0) || interval.count() <= 0) return 1;
    // At 24 frames a second on a 60 Hz display this is 41.67 / 16.67 = 2.5, rounded up to 3. The
    // small subtraction absorbs rounding in the interval: 30 frames a second with 16,666,666 ns
    // gives 2.00000008, which would otherwise become 3.
    const double frame_ns = 1e9 / frame_rate;
    // A frame that does not end on a refresh is shown from the refresh after it.
    const double n = std::ceil(frame_ns / double(interval.count()) - 1e-6);
    return static_cast<uint32_t>(std::clamp(n, 1.0, 1000.0));
}

std::optional<std::string> PresentSchedule::advance(uint32_t n, std::chrono::nanoseconds interval,
                                                    size_t gpu_unfinished, Clock::time_point now) {
    using namespace std::chrono;
    const uint32_t before = present_every;
    // Presents spaced at least a whole movie frame apart are judged by frame_draw, closer ones by
    // in_between_draw.
    const nanoseconds draw = (n >= 2 && present_every >= n) ? frame_draw : in_between_draw;
    const bool gpu_keeps_up = gpu_unfinished < 3;
    const nanoseconds period = interval * present_every;
    // period_time measures how long present_every has kept its value; both places that change it
    // reset this to zero.
    period_time += period;
    // A minute without a change ends the back-off built up below.
    if (period_time >= seconds(60)) step_down_after = 1;
    if (gpu_keeps_up && draw <= period) {
        ++fit_streak;
        // The good run must last step_down_after seconds: at 60 Hz with present_every 2, one
        // second takes 30 presents in a row.
        if (period * fit_streak >= seconds(step_down_after)) {
            // Stepping down needs a draw that also fits the period one refresh shorter, else the
            // next present would step straight up again.
            if (present_every >= 2 && draw <= interval * (present_every - 1)) {
                --present_every;
                just_stepped_down = true;
                period_time = nanoseconds(0);
                // The next call may judge by in_between_draw, so it starts from the time just
                // measured instead of an old one.
                if (n >= 2) in_between_draw = draw;
                fit_streak = 0;
                frame_draw = nanoseconds(0);
            } else if (n >= 2) {
                fit_streak = 0;
                frame_draw = nanoseconds(0);
            }
        }
    } else {
        // Spacing grows one refresh at a time up to one present per movie frame. If n has dropped,
        // say to 2 with present_every at 5, this goes straight to 2.
        const uint32_t next = std::min(present_every + 1, std::max(n, 1u));
        if (next != present_every) {
            // Falling back within two seconds of a step down means that step was premature, so the
            // next wait doubles: 1, 2, 4 and so on up to 64 seconds. This keeps the rate from
            // swinging back and forth.
            if (period_time < seconds(2) && just_stepped_down)
                step_down_after = std::min(step_down_after * 2, 64u);
            just_stepped_down = false;
            period_time = nanoseconds(0);
        }
        present_every = next;
        fit_streak = 0;
        frame_draw = nanoseconds(0);
    }
    if (n < 2) return std::nullopt;
    // Lets one note per direction through each minute, and hands back how many were held back
    // since the last one, zeroing that count.
    auto may_log = [&](std::optional<Clock::time_point>& last,
                       uint32_t& unlogged) -> std::optional<uint32_t> {
        if (last && now - *last < seconds(60)) {
            ++unlogged;
            return std::nullopt;
        }
        last = now;
        return std::exchange(unlogged, 0);
    };
    if (before < n && present_every >= n) {
        if (auto left_out = may_log(slower_logged, slower_unlogged))
            return fmt::format(
                "Presents: one per SWF frame now (every {} refreshes), drawing one took {:.1f} ms of a "
                "{:.1f} ms refresh, GPU kept up: {} ({} like this left out since the last)",
                present_every, duration<double, std::milli>(draw).count(),
                duration<double, std::milli>(interval).count(), gpu_keeps_up, *left_out);
    } else if (before == n && present_every < n) {
        if (auto left_out = may_log(faster_logged, faster_unlogged))
            return fmt::format(
                "Presents: between SWF frames again (every {} refreshes), drawing one takes {:.1f} ms ({} "
                "like this left out since the last)",
                present_every, duration<double, std::milli>(in_between_draw).count(), *left_out);
    }
    return std::nullopt;
}

// An empty result means Nothing, the default kind. The order matters: maximized is settled first,
// since the inner size then says nothing about the size to return to.
WindowSizeDecision decide_window_size(const std::optional<SavedWindowSize>& saved, bool maximized, Size inner,
                                      std::optional<Size> fitted, double scale) {
    using K = WindowSizeDecision::Kind;
    if (!(scale > 0) || !std::isfinite(scale))
        vindle::fatal("The window's scale factor must be positive and finite");
    if (maximized) {
        if (!saved) return {K::Save, SavedWindowSize{std::nullopt, true}};
        if (saved->maximized) return {};
        // The earlier normal size is kept beside the flag, so maximizing doesn't lose it.
        return {K::Save, SavedWindowSize{saved->size, true}};
    }
    if ((fitted && inner == *fitted) || inner.first == 0 || inner.second == 0) {
        if (saved) return {K::Forget, {}};
        return {};
    }
    // Rounding to whole logical units makes the exact comparison below dependable: 1250 pixels at
    // scale 1.25 is 1000 each time, and an unchanged window isn't saved again.
    const LogicalSize size{double(round_u32(inner.first / scale)), double(round_u32(inner.second / scale))};
    if (saved && !saved->maximized && saved->size == size) return {};
    return {K::Save, SavedWindowSize{size, false}};
}

bool wait_for_gpu_backlog(std::deque<uint64_t>& unfinished, uint64_t frames_submitted,
                          const std::atomic<uint64_t>& frames_finished, const std::function<void()>& poll,
                          std::chrono::nanoseconds limit,
                          const std::function<std::chrono::steady_clock::time_point()>& now) {
    while (unfinished.size() > 2) {
        // The entry leaves the queue before the wait, so it is gone even when the wait fails. Its
        // value isn't read; counting is enough. With 10 submitted and 5 queued, 4 remain and 6
        // must have finished.
        unfinished.pop_front();
        // Submissions finish in order: the one taken out is done once this many are.
        const uint64_t must_finish = frames_submitted - unfinished.size();
        // The deadline is new for each submission, so the whole call can take several times the
        // limit.
        const auto give_up = now() + limit;
        while (frames_finished.load() < must_finish) {
            poll();
            // Checked again before the clock, so a submission that this very poll completes still
            // counts at the deadline.
            if (frames_finished.load() >= must_finish) break;
            if (now() >= give_up) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    return true;
}

SideWindowPlace side_window_place(std::pair<int32_t, int32_t> main_position, Size main_outer, Size main_inner,
                                  double scale, const std::optional<WorkArea>& area) {
    // The companion's window is assumed to have the main window's frame, measured as outer less
    // inner size. At scale 1.25 with a 16x39 frame, its outer size is 625 + 16 by 875 + 39, or
    // 641x914.
    const int64_t frame_w = std::max<int64_t>(int64_t(main_outer.first) - main_inner.first, 0);
    const int64_t frame_h = std::max<int64_t>(int64_t(main_outer.second) - main_inner.second, 0);
    const int64_t width = std::min<int64_t>(frame_w + round_u32(500 * scale), UINT32_MAX);
    const int64_t height = std::min<int64_t>(frame_h + round_u32(700 * scale), UINT32_MAX);
    SideWindowPlace place{std::nullopt, Size{uint32_t(width), uint32_t(height)}};
    if (!area) return place;
    // Edges are summed in 64 bits, because a 32-bit position plus a width could overflow.
    const int64_t left = area->x, right = int64_t(area->x) + area->width;
    const int64_t top = area->y, bottom = int64_t(area->y) + area->height;
    const auto [px, py] = main_position;
    std::optional<int64_t> x;
    const int64_t on_right = int64_t(px) + main_outer.first;
    const int64_t on_left = int64_t(px) - width;
    // In an area from 0 to 1920, a main window at 700 and 1200 wide leaves no room on the right
    // (1900 + 641), so the companion goes to 700 - 641 = 59. If neither side has room, the
    // position stays empty.
    if (on_right >= left && on_right + width <= right)
        x = on_right;
    else if (on_left >= left && on_left + width <= right)
        x = on_left;
    if (!x) return place;
    // Aligned with the main window's top, moved up if it would pass the bottom. The area's top
    // wins when the window is taller than the area.
    const int64_t y = std::max(std::min<int64_t>(py, bottom - height), top);
    auto clamp = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    place.position = std::pair{clamp(*x), clamp(y)};
    return place;
}

}  // namespace vindle::desktop
