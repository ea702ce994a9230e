// The frame router's learning and decisions.

#include "render/hybrid/router.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <numeric>

#include <fmt/format.h>

#include "base/log.hpp"

namespace vindle::hybrid {

namespace {

// Learns what frames cost on each side and proposes moves between CPU and GPU drawing. note_cpu
// takes measured CPU frames, while note_gpu_frame predicts what the CPU would have needed for a
// GPU frame and note_gpu takes the GPU's measured time. The first two feed count, which turns
// frames into windows and windows into streaks. decide reads the streaks, the recent times and the
// switch allowance and returns a proposal; switch_to carries a move out and resets what belonged
// to the stay before.
auto router_log() { return vindle::logger("vindle_hybrid::router"); }

constexpr size_t MAX_SAMPLES = 15;
constexpr size_t MAX_RECENT = 4;
constexpr size_t MAX_GPU_LIST = 9;
constexpr size_t MAX_PAIRS = 32;
constexpr double UNITS_PER_MS = 300000.0;  // weight units one thread rasterizes per millisecond

// Each at most twice the other, the divisor at least 1.
bool alike(double a, double b) { return a / std::max(b, 1.0) <= 2.0 && b / std::max(a, 1.0) <= 2.0; }

template <class C>
std::optional<double> mean_of(const C& values) {
    if (values.empty()) return std::nullopt;
    double s = 0;
    for (auto v : values) s += double(v);
    return s / double(values.size());
}

// Changes only A to Z, so the bytes of longer UTF-8 characters stay as they are and the locale
// plays no part.
std::string lower_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

bool is_unicode_space(uint32_t c) {
    return (c >= 9 && c <= 13) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Decodes UTF-8; none when not valid.
std::optional<std::vector<std::pair<uint32_t, size_t>>> decode_utf8(std::string_view s) {
    std::vector<std::pair<uint32_t, size_t>> out;  // code point, byte length
    for (size_t i = 0; i < s.size();) {
        const auto b = uint8_t(s[i]);
        // The top bits of the lead byte give the length. A stray continuation byte such as 0x80
        // matches no pattern, gets 0 and fails the whole text.
        size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return std::nullopt;
        uint32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
        for (size_t k = 1; k < n; ++k) {
            const auto cb = uint8_t(s[i + k]);
            if ((cb >> 6) != 2) return std::nullopt;
            c = (c << 6) | (cb & 0x3F);
        }
        // Refuses overlong forms, values above 0x10FFFF and surrogates. For example, 0xC0 0xA0
        // would decode to a space in two bytes and is rejected.
        if ((n == 2 && c < 0x80) || (n == 3 && c < 0x800) || (n == 4 && (c < 0x10000 || c > 0x10FFFF)) ||
            (c >= 0xD800 && c <= 0xDFFF))
            return std::nullopt;
        out.emplace_back(c, n);
        i += n;
    }
    return out;
}

// Trims Unicode white space; none when not UTF-8.
std::optional<std::string> trim_unicode(std::string_view s) {
    auto cps = decode_utf8(s);
    if (!cps) return std::nullopt;
    // begin and end count bytes while first and last count code points, as one space may take
    // several bytes: U+3000 moves begin by 3. Text that is all white space ends with begin equal
    // to end and gives an empty string.
    size_t begin = 0, end = s.size(), first = 0, last = cps->size();
    while (first < last && is_unicode_space((*cps)[first].first)) begin += (*cps)[first++].second;
    while (last > first && is_unicode_space((*cps)[last - 1].first)) end -= (*cps)[--last].second;
    return std::string(s.substr(begin, end - begin));
}

template <class C>
void push_capped(C& list, typename C::value_type v, size_t cap) {
    // The oldest entry sits at the front and goes first, so back() is the newest. The cap must be
    // at least 1.
    if (list.size() >= cap) list.erase(list.begin());
    list.push_back(std::move(v));
}

}  // namespace

// A variable that is set but empty gives an empty view, not none. The view points into the
// environment itself, so it must not be kept across a change of that variable.
std::optional<std::string_view> env(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string_view(v);
}

std::string_view debug_text(Side side) { return side == Side::Cpu ? "Cpu" : "Gpu"; }
std::string_view debug_text(Route route) {
    switch (route) {
        case Route::Auto: return "Auto";
        case Route::Cpu: return "Cpu";
        case Route::Gpu: return "Gpu";
    }
    return "Auto";
}
std::string_view debug_text(OsMemory m) {
    switch (m) {
        case OsMemory::Fine: return "Fine";
        case OsMemory::Tight: return "Tight";
        case OsMemory::Full: return "Full";
    }
    return "Fine";
}

double weight(const Estimate& e) {
    // The comparison keeps the unsigned subtraction from wrapping when bitmaps cover more than the
    // boxes. For damage 100, boxes 150, bitmaps 30, caches 10 and filters 5 the weight is 100 +
    // 120 + 30 + 10 + 2 * 5 = 270.
    const uint64_t extra = e.boxes > e.bitmaps ? e.boxes - e.bitmaps : 0;
    return double(e.damage) + double(extra) + double(e.bitmaps) + double(e.caches) + 2.0 * double(e.filters);
}

std::string debug_text(const Estimate& e) {
    return fmt::format("Estimate {{ damage: {}, boxes: {}, bitmaps: {}, caches: {}, filters: {} }}", e.damage,
                       e.boxes, e.bitmaps, e.caches, e.filters);
}

std::optional<float> median(const std::vector<float>& values) {
    if (values.empty()) return std::nullopt;
    // Sorts a copy, because callers rely on their lists staying in order of arrival.
    std::vector<float> v = values;
    std::sort(v.begin(), v.end(), [](float a, float b) {
        // Total order: -NaN < -inf < ... < inf < NaN.
        auto key = [](float f) {
            int32_t i;
            std::memcpy(&i, &f, 4);
            // Negative floats grow in magnitude as their bits grow, so their order is reversed
            // here: -0.0 maps to -1, just below 0 for +0.0. An integer key also keeps the sort
            // well defined when a NaN is present.
            return i < 0 ? int32_t(0x80000000u ^ uint32_t(~i)) : i;  // flips negatives
        };
        return key(a) < key(b);
    });
    // For an even count this is the upper of the two middle values: 1, 2, 3, 4 gives 3.
    return v[v.size() / 2];
}

bool enabled_for(std::optional<std::string_view> renderer) {
    // Anything but "gpu", in any case and without surrounding space, leaves the router enabled,
    // and so does an unset variable.
    return !(renderer && renderer->size() == 3 && lower_ascii(*renderer) == "gpu");
}
bool enabled() { return enabled_for(env("VINDLE_RENDERER")); }

std::string Old::debug() const {
    return fmt::format("Old {{ timing: {}, escape: {}, return_: {}, prior: {} }}", timing, escape, return_,
                       prior);
}

Old Old::parse(std::optional<std::string_view> text) {
    Old o;
    if (!text) return o;
    std::string_view s = *text;
    size_t start = 0;
    // Runs once more when start equals the size, which handles empty text or a trailing separator
    // as an empty item. Unknown and empty items change nothing, so "timing, foo" sets timing
    // alone.
    while (start <= s.size()) {
        size_t end = s.find_first_of("+,", start);
        if (end == std::string_view::npos) end = s.size();
        std::string_view item = s.substr(start, end - start);
        auto trimmed = trim_unicode(item);
        const std::string w = trimmed ? lower_ascii(*trimmed) : std::string();
        if (w == "timing")
            o.timing = true;
        else if (w == "escape")
            o.escape = true;
        else if (w == "return")
            o.return_ = true;
        else if (w == "prior")
            o.prior = true;
        else if (w == "all")
            o = Old{true, true, true, true};
        start = end + 1;
    }
    return o;
}

Old Old::from_env() {
    Old o = parse(env("VINDLE_ROUTER_OLD"));
    if (o.any()) router_log()->info("VINDLE_ROUTER_OLD: the router's old ways for {}", o.debug());
    return o;
}

ReturnRule parse_return_rule(std::optional<std::string_view> text) {
    if (!text) return ReturnRule::Unset;
    // Surrounding white space is allowed here, unlike in parse_route, where " gpu" gives Auto.
    auto t = trim_unicode(*text);
    if (!t) return ReturnRule::Unset;
    const std::string w = lower_ascii(*t);
    if (w == "fits") return ReturnRule::Fits;
    if (w == "faster") return ReturnRule::Faster;
    return ReturnRule::Unset;
}

Route parse_route(std::optional<std::string_view> text) {
    if (!text) return Route::Auto;
    const std::string w = lower_ascii(*text);
    if (w == "cpu") return Route::Cpu;
    if (w == "gpu") return Route::Gpu;
    return Route::Auto;
}

std::string RendererChange::describe() const {
    switch (kind) {
        case Kind::None: return "";
        case Kind::Moved: return to_gpu ? "frames moved to the GPU" : "frames moved to the CPU";
        case Kind::Scale: return fmt::format("drawing at {}%", percent);
    }
    return "";
}

// ---------------------------------------------------------------- learning

Router::Router(Instant now, Route r, Old o, ReturnRule rr, std::optional<std::string> owner, size_t threads)
    : route(r),
      old(o),
      return_rule(rr),
      owner_rule(std::move(owner)),
      raster_threads(std::max<size_t>(threads, 1)),
      refilled_at(now) {}

// With the three rule values used here, exactly one of faster_regime and fits_regime holds. An
// explicit rule wins; otherwise an owner rule or short memory selects fits. A change to one
// condition must be mirrored in the other.
bool Router::faster_regime() const {
    return return_rule == ReturnRule::Faster ||
           (return_rule == ReturnRule::Unset && !owner_rule && !memory_short);
}
bool Router::fits_regime() const {
    return return_rule == ReturnRule::Fits ||
           (return_rule == ReturnRule::Unset && (owner_rule || memory_short));
}

double Router::largest_sample_weight() const {
    double m = 0;
    for (const auto& [e, ms] : samples) m = std::max(m, weight(e));
    return m;
}

void Router::note_cpu(const Estimate& estimate, float ms, Instant now) {
    // Both flags are taken and cleared at once, so each applies to a single frame.
    const bool slow = std::exchange(slow_flag, false);
    const bool skip = std::exchange(not_learning, false);
    const double w = weight(estimate);
    // Holds the weight of the latest frame only if that frame was flagged slow and took more than
    // two budgets. Any other frame clears it, so escaping compares against the frame just before.
    if (slow && !skip && ms > 2 * frame_budget)
        escape_weight = w;
    else
        escape_weight.reset();
    push_capped(samples, {estimate, double(ms)}, MAX_SAMPLES);
    // The lists of recent times and the windows describe the CPU's own stay, so frames noted while
    // the GPU side draws stop here.
    if (skip || side == Side::Gpu) return;
    // The two lists are trimmed and filled together; the same index must mean the same frame in
    // both.
    if (cpu_recent_ms.size() >= MAX_RECENT) {
        cpu_recent_ms.erase(cpu_recent_ms.begin());
        cpu_recent_weight.erase(cpu_recent_weight.begin());
    }
    cpu_recent_ms.push_back(ms);
    cpu_recent_weight.push_back(w);

    bool heavier = false;
    if (memory_short && cpu_recent_ms.size() >= 4) {
        const double cpu_weight = *mean_of(cpu_recent_weight);
        const auto cpu_time = median(cpu_recent_ms);
        const auto gpu_time = median(gpu_ms_list);
        if (gpu_time) {
            const auto gpu_weight = mean_of(gpu_weights);
            // The fixed part is held between 0 and the measured time, so the part that scales with
            // the work cannot become negative.
            const float fixed = std::clamp(gpu_fixed_ms().value_or(0.0f), 0.0f, std::max(*gpu_time, 0.0f));
            const double scale =
                gpu_weight && *gpu_weight > 0 ? std::max(cpu_weight / *gpu_weight, 1.0) : 1.0;
            // Projects the GPU's old time onto today's work. A GPU time of 20 ms with 5 fixed and
            // three times the weight gives 15 * 3 + 5 = 50 ms, so the CPU's median must exceed 75
            // ms to count as heavier. Lighter work is not scaled down.
            const double today = (double(*gpu_time) - fixed) * scale + fixed;
            heavier = double(*cpu_time) > 1.5 * today;
        }
    }
    if (heavier) {
        // Keeps the start of an unbroken run; gpu_slower asks for 6 s of it, and one frame that is
        // not heavier starts it over.
        if (!heavier_since) heavier_since = now;
    } else {
        heavier_since.reset();
    }

    const bool late = ms > frame_budget;
    bool quicker = false;
    if (faster_regime()) {
        auto [known, g] = gpu_known(now);
        // The GPU must have taken half the time or less, on work that gpu_known finds comparable.
        quicker = known && g <= ms / 2;
    }
    if (owner_rule && !memory_short && return_rule != ReturnRule::Faster && ms > 0.8f * frame_budget)
        ++window_over80;
    // CPU frames pass false for fits, so streaks of fitting windows are built only by frames noted
    // on the GPU.
    count(late, false, quicker, now);
}

void Router::note_gpu_frame(const Estimate& estimate, Instant now) {
    if (side != Side::Gpu) return;
    const double w = weight(estimate);
    push_capped(gpu_weights, w, MAX_GPU_LIST);
    std::optional<float> guess = predict(estimate);
    // A lower bound from raw throughput: a weight of 12000000 on 4 threads gives 12000000 / (4 *
    // 300000) = 10 ms.
    const double floor_ms = w / (double(raster_threads) * UNITS_PER_MS);
    if (guess && !(old.prior || owner_rule || old.escape) && samples.size() > 4) {
        const double biggest = largest_sample_weight();
        // A frame four times heavier than any sample, and than four times the drawn pixels, lies
        // far outside what the fit has seen, so its guess may not fall below the throughput bound.
        if (w >= 4 * biggest && w >= 4 * double(drawn_pixels)) guess = std::max(*guess, float(floor_ms));
    }
    if (!guess) {
        const double least = std::max<double>(double(drawn_pixels), 1.0);
        std::optional<double> rate;
        for (const auto& [e, ms] : samples) {
            const double sw = weight(e);
            if (sw >= least) rate = std::max(rate.value_or(0.0), ms / sw);
        }
        // With too few samples for a fit, the worst rate among samples of at least drawn_pixels is
        // used, and dividing by 0.75 adds a third as margin. A sample of 6 ms for 2000000 and a
        // frame of 4000000 give 12 / 0.75 = 16 ms, if the bound is lower.
        if (rate) guess = float(std::max(*rate * w, floor_ms) / 0.75);
    }
    if (samples.size() <= 4 && cpu_guesses.empty())
        router_log()->info(
            "Frames on the GPU are weighed by {} frames the CPU drew, too few to learn its costs: {}",
            samples.size(), guess ? fmt::format("{:.1f} ms predicted", *guess) : "not at all, they stay");
    if (!guess) {
        // Without a guess the frame counts as neither late nor fitting, so it cannot help bring
        // frames back to the CPU.
        count(false, false, false, now);
        return;
    }
    const float g = *guess;
    last_cpu_guess = g;
    last_gpu_estimate = estimate;
    push_capped(cpu_guesses, g, MAX_GPU_LIST);
    // Dropping half at once keeps the costly erase at the front rare.
    if (cpu_guess_log.size() >= 16384)
        cpu_guess_log.erase(cpu_guess_log.begin(), cpu_guess_log.begin() + 8192);
    cpu_guess_log.push_back(g);
    const bool late = g > frame_budget;
    const float half = 0.5f * frame_budget;
    bool fits;
    // Take a budget of 16 ms and a guess of 7 ms against a GPU time of 5 ms. The fits rule accepts
    // it because 7 is within half the budget; the faster rule does not, as 7 is neither below 5
    // nor below 0.6 * 5. The old rule needs a GPU time before anything fits.
    if (old.return_) {
        fits = gpu_ms && ((g <= half && g < *gpu_ms) || g < 0.75f * *gpu_ms);
    } else if (fits_regime()) {
        fits = g <= half || (gpu_ms && 0.6f * *gpu_ms > g);
    } else if (!gpu_ms) {
        fits = g <= half;
    } else {
        fits = (g <= half && g < *gpu_ms) || 0.6f * *gpu_ms > g;
    }
    count(late, fits, false, now);
}

void Router::note_gpu(float ms, Instant now) {
    if (old.timing) {
        // The old way is a running average that moves a fifth of the way: from 10 ms, a frame of
        // 20 ms gives 12 ms. It returns early, so the lists, gpu_frames and the verdict are not
        // touched.
        gpu_ms = gpu_ms ? *gpu_ms + (ms - *gpu_ms) * 0.2f : ms;
        gpu_measured_at = now;
        return;
    }
    // switch_to sets this to 3, so the first three times after a move to the GPU are left out.
    if (gpu_skip != 0) {
        --gpu_skip;
        return;
    }
    push_capped(gpu_ms_list, ms, MAX_GPU_LIST);
    // The time is paired with the newest weight from note_gpu_frame, so that call has to come
    // first for the pair to match.
    if (!gpu_weights.empty()) push_capped(gpu_pairs, {gpu_weights.back(), ms}, MAX_PAIRS);
    ++gpu_frames;
    gpu_measured_at = now;
    // Trimmed mean.
    std::vector<float> v = gpu_ms_list;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    // Cuts a quarter from each end, and at least one value from three values up: nine values lose
    // two at each end and the middle five are averaged.
    const size_t k = std::max<size_t>(n / 4, n >= 3 ? 1 : 0);
    if (2 * k >= n) {
        gpu_ms.reset();
    } else {
        double s = 0;
        for (size_t i = k; i < n - k; ++i) s += v[i];
        gpu_ms = float(s / double(n - 2 * k));
    }
    if (verdict_pending && memory_short && !owner_rule && gpu_frames >= 5 &&
        return_rule == ReturnRule::Unset) {
        // The list can still hold times from before the move, so no more than the frames measured
        // since then are taken from its end.
        const size_t take = std::min<size_t>(gpu_ms_list.size(), size_t(gpu_frames));
        std::vector<float> newest(gpu_ms_list.end() - ptrdiff_t(take), gpu_ms_list.end());
        auto m = median(newest);
        // The GPU must beat the CPU's time at the move by more than a quarter: against 40 ms its
        // median has to be below 30 ms.
        if (m && cpu_ms_at_move && 0.75f * *cpu_ms_at_move > *m) {
            verdict = Verdict{Verdict::Kind::Quicker, std::nullopt, 0, *m, *cpu_ms_at_move};
            verdict_pending = false;
        }
    }
}

void Router::count(bool late, bool fits, bool quicker, Instant now) {
    if (!window_start) window_start = now;
    ++window_frames;
    window_late += late;
    window_fits += fits;
    window_quicker += quicker;
    // A window closes only with at least 4 frames and at least 2 s behind it, so its length varies
    // with the frame rate. If no age can be told, it stays open and keeps counting.
    if (window_frames < 4) return;
    auto age = seconds_since(now, *window_start);
    if (!age || *age < 2.0) return;
    const float frames = float(window_frames);
    const float late_rate = float(window_late) / frames;
    // One frame in 20 over 80% of the budget is allowed; two in 20 make a slow window even when
    // none was late. mildly_slow records that fewer than half were late.
    if (float(window_over80) / frames > 0.050000012f) {
        mildly_slow = late_rate < 0.5f;
        ++slow_windows;
    } else {
        mildly_slow = false;
        if (late_rate < 0.5f)
            slow_windows = 0;
        else
            ++slow_windows;
    }
    const float fits_rate = float(window_fits) / frames;
    if (fits_rate >= (old.return_ ? 0.9f : 0.95f)) {
        ++fit_windows;
    } else {
        fit_windows = 0;
        // A window that fails also empties the log, so the figure decide quotes comes from the
        // current fitting streak.
        cpu_guess_log.clear();
    }
    if (float(window_quicker) / frames >= 0.95f)
        ++quicker_windows;
    else
        quicker_windows = 0;
    window_start = now;
    window_frames = window_late = window_fits = window_over80 = window_quicker = 0;
}

// A least-squares fit of y on the chosen centred features; each row of `x`
// holds the four features of a sample.
namespace {
struct Fit {
    std::vector<double> solution;
    bool singular = false;
};

// Gauss-Jordan elimination with row pivoting on its own copies of the matrix and right side. Each
// pivot row is cleared from the rows above and below, so b ends as the solution without back
// substitution.
Fit solve(std::vector<std::vector<double>> a, std::vector<double> b) {
    const size_t n = b.size();
    double largest_pivot = 0;
    for (size_t col = 0; col < n; ++col) {
        size_t pivot = col;
        double best = -1;
        for (size_t r = col; r < n; ++r)
            if (std::abs(a[r][col]) >= best) {
                best = std::abs(a[r][col]);
                pivot = r;
            }
        // The pivot is judged against the largest seen so far, not against a fixed size, since the
        // features can have very different magnitudes. Two proportional columns leave almost
        // nothing for the second pivot and are reported as singular.
        double scale = largest_pivot;
        for (size_t r = col; r < n; ++r) scale = std::max(scale, std::abs(a[r][col]));
        if (best <= 1e-9 * scale || best == 0) return {{}, true};
        largest_pivot = std::max(largest_pivot, best);
        std::swap(a[pivot], a[col]);
        std::swap(b[pivot], b[col]);
        const double p = a[col][col];
        for (size_t c = 0; c < n; ++c) a[col][c] /= p;
        b[col] /= p;
        for (size_t r = 0; r < n; ++r) {
            if (r == col) continue;
            const double f = a[r][col];
            if (f == 0) continue;
            for (size_t c = 0; c < n; ++c) a[r][c] -= f * a[col][c];
            b[r] -= f * b[col];
        }
    }
    return {b, false};
}
}  // namespace

std::optional<float> Router::predict(const std::deque<std::pair<Estimate, double>>& samples,
                                     const Estimate& e) {
    // A frame with no damage and no caches costs 0 ms, even before anything has been learned.
    if (e.damage == 0 && e.caches == 0) return 0.0f;
    const size_t n = samples.size();
    if (n < 5) return std::nullopt;
    auto features = [](const Estimate& s) -> std::array<double, 4> {
        const uint64_t extra = s.boxes > s.bitmaps ? s.boxes - s.bitmaps : 0;
        return {double(s.damage) + double(extra), double(s.bitmaps), double(s.caches), double(s.filters)};
    };
    std::vector<std::array<double, 4>> x;
    std::vector<double> y;
    for (const auto& [s, ms] : samples) {
        x.push_back(features(s));
        y.push_back(ms);
    }
    std::array<double, 4> mean{};
    double mean_y = 0, sum_damage = 0;
    for (size_t i = 0; i < n; ++i) {
        for (size_t f = 0; f < 4; ++f) mean[f] += x[i][f];
        mean_y += y[i];
        sum_damage += double(samples[i].first.damage);
    }
    // Must be taken here, while mean still holds sums; the next line turns them into averages.
    const double sum_x01 = mean[0] + mean[1];
    for (auto& m : mean) m /= double(n);
    mean_y /= double(n);
    // Default coefficients.
    std::vector<float> rates;
    // One rate per sample, over the same total as weight. Their median is the default cost, which
    // one odd frame hardly moves.
    for (size_t i = 0; i < n; ++i)
        rates.push_back(float(y[i] / std::max(x[i][0] + x[i][1] + x[i][2] + 2 * x[i][3], 1.0)));
    const double r = *median(rates);
    // How many pixels are drawn per damaged pixel, at least 1. Sums of 300 drawn over 100 damaged
    // give 3, so a cache pixel costs three times the base rate by default.
    const double o = std::max(sum_x01 / std::max(sum_damage, 1.0), 1.0);
    std::array<double, 4> coef{r, r, r * o, 2 * r};
    std::vector<size_t> set;
    for (size_t f = 0; f < 4; ++f) {
        if (mean[f] <= 0) continue;
        double ss = 0;
        for (size_t i = 0; i < n; ++i) ss += (x[i][f] - mean[f]) * (x[i][f] - mean[f]);
        // A feature is fitted only if its standard deviation reaches a tenth of its mean. One that
        // hardly varies says nothing about its own cost and keeps the default coefficient.
        if (std::sqrt(ss) >= 0.1 * mean[f] * std::sqrt(double(n))) set.push_back(f);
    }
    // Each round either removes a feature or ends the loop, so it runs at most four times. If none
    // is left, the remaining defaults stand.
    while (!set.empty()) {
        const size_t k = set.size();
        std::vector<std::vector<double>> a(k, std::vector<double>(k, 0.0));
        std::vector<double> b(k, 0.0);
        for (size_t i = 0; i < n; ++i) {
            for (size_t p = 0; p < k; ++p) {
                const double cp = x[i][set[p]] - mean[set[p]];
                for (size_t q = 0; q < k; ++q) a[p][q] += cp * (x[i][set[q]] - mean[set[q]]);
                b[p] += cp * (y[i] - mean_y);
            }
        }
        Fit fit = solve(std::move(a), std::move(b));
        if (fit.singular) {
            // The last feature goes back to its default coefficient and the rest are fitted again.
            set.pop_back();
            continue;
        }
        size_t smallest = 0;
        for (size_t p = 1; p < k; ++p)
            if (fit.solution[p] < fit.solution[smallest]) smallest = p;
        if (fit.solution[smallest] <= 0) {
            // More work must not predict less time, so the most negative coefficient is set to 0.
            // The others are refitted, because their values depended on it.
            coef[set[smallest]] = 0;
            set.erase(set.begin() + ptrdiff_t(smallest));
            continue;
        }
        for (size_t p = 0; p < k; ++p) coef[set[p]] = fit.solution[p];
        break;
    }
    // Places the line through the averages, so that an average frame is predicted at mean_y.
    double intercept = mean_y;
    for (size_t f = 0; f < 4; ++f) intercept -= coef[f] * mean[f];
    if (intercept < 0) {
        const double denominator = mean_y - intercept;
        // A negative fixed cost is not allowed; the coefficients shrink until the line passes
        // through zero and the average. With mean_y 10 and an intercept of -5 they sum to 15 at
        // the average, and a factor of 2/3 brings that back to 10.
        const double factor = denominator > 0 ? mean_y / denominator : 0.0;
        for (auto& c : coef) c *= factor;
        intercept = 0;
    }
    const auto fe = features(e);
    double p = intercept;
    for (size_t f = 0; f < 4; ++f) p += coef[f] * fe[f];
    return float(p);
}

// Gives a time only for a coming frame that is both far heavier than the samples and expected to
// take over two budgets. It stays quiet while memory is short or back_countdown is running, as it
// is after a return to the CPU.
std::optional<float> Router::heavy_jump_ms(const Estimate& e) const {
    if (memory_short || back_countdown != 0 || samples.size() <= 4 || old.escape) return std::nullopt;
    const double w = weight(e);
    if (!(w >= 4 * largest_sample_weight() && w >= 4 * double(drawn_pixels))) return std::nullopt;
    // A fit can guess too low this far outside its samples, so the throughput bound is the least
    // it may give.
    const float ms = std::max(predict(e).value_or(0.0f), float(w / (double(raster_threads) * UNITS_PER_MS)));
    router_log()->debug("A jump in work: {}, at least {:.1f} ms on the CPU", debug_text(e), ms);
    if (ms > 2 * frame_budget) return ms;
    return std::nullopt;
}

std::optional<float> Router::gpu_fixed_ms() const {
    if (gpu_pairs.size() > 4) {
        double lo = std::numeric_limits<double>::infinity(), hi = 0;
        for (const auto& [w, ms] : gpu_pairs) {
            lo = std::min(lo, w);
            hi = std::max(hi, w);
        }
        // The weights must differ by a quarter or more, or the slope would be mostly noise;
        // without a usable line the remembered value is returned.
        if (lo > 0 && hi >= 1.25 * lo) {
            double mw = 0, mt = 0;
            for (const auto& [w, ms] : gpu_pairs) {
                mw += w;
                mt += ms;
            }
            mw /= double(gpu_pairs.size());
            mt /= double(gpu_pairs.size());
            double cov = 0, var = 0;
            for (const auto& [w, ms] : gpu_pairs) {
                cov += (w - mw) * (ms - mt);
                var += (w - mw) * (w - mw);
            }
            // The fixed cost is where the fitted line meets zero work. An average of 12 ms at
            // weight 1.5 million and a slope of 4 ms per million leave 12 - 6 = 6 ms.
            if (cov > 0 && var > 0) return float(std::max(mt - cov / var * mw, 0.0));
        }
    }
    return remembered_fixed_ms;
}

// The flag tells whether the time may be compared with the CPU's: measured within 60 s and on work
// of similar weight. Callers must check it first, as the time is filled in even when the flag is
// false, with 0 if there is none.
std::pair<bool, float> Router::gpu_known(Instant now) const {
    if (!gpu_measured_at || !gpu_ms) return {false, gpu_ms.value_or(0.0f)};
    auto age = seconds_since(now, *gpu_measured_at);
    if (age && *age > 60.0) return {false, *gpu_ms};
    if (cpu_recent_weight.empty() || gpu_weights.empty()) return {true, *gpu_ms};
    return {alike(*mean_of(cpu_recent_weight), *mean_of(gpu_weights)), *gpu_ms};
}

std::optional<float> Router::cpu_for_gpu_frames() const {
    if (old.prior || owner_rule) return last_cpu_guess;
    if (cpu_guesses.empty()) return std::nullopt;
    std::vector<float> v(cpu_guesses.begin(), cpu_guesses.end());
    std::sort(v.begin(), v.end());
    size_t first = 0, last = v.size();
    // From three guesses up the lowest and highest are left out. The newest guess is then a lower
    // limit, so a rise in work shows at once: 5, 6, 20 averages to 6, but gives 20 if 20 came
    // last.
    if (v.size() >= 3) {
        first = 1;
        last = v.size() - 1;
    }
    double s = 0;
    for (size_t i = first; i < last; ++i) s += v[i];
    float m = float(s / double(last - first));
    if (last_cpu_guess) m = std::max(m, *last_cpu_guess);
    return m;
}

// Tells whether the GPU's work still resembles what the CPU had at the move, in weight and in
// overdraw. If not, cpu_ms_at_move is no fair comparison. A missing figure does not count against
// it.
bool Router::cpu_left_alike() const {
    auto gw = mean_of(gpu_weights);
    if (gw && cpu_weight_at_move && !alike(*gw, *cpu_weight_at_move)) return false;
    if (last_gpu_estimate && last_gpu_estimate->damage != 0 && overdraw_at_move) {
        const double over = double(last_gpu_estimate->boxes) / double(last_gpu_estimate->damage);
        if (!alike(over, *overdraw_at_move)) return false;
    }
    return true;
}

// Clears the GPU's times together with their weights and pairs, so none outlives the others.
// remembered_fixed_ms stays and remains the fallback in gpu_fixed_ms.
void Router::forget_gpu() {
    gpu_ms.reset();
    gpu_measured_at.reset();
    gpu_ms_list.clear();
    gpu_weights.clear();
    gpu_pairs.clear();
    cpu_guesses.clear();
}

// ---------------------------------------------------------------- decisions

void Router::refill(Instant now) {
    auto minutes = seconds_since(now, refilled_at);
    // One switch comes back per minute, up to 6 in hand. refilled_at moves along with it, so the
    // same time is not credited twice; allowance_at works out the same figure without storing it.
    switches_left = std::min(switches_left + float(minutes.value_or(0.0) / 60.0), 6.0f);
    refilled_at = now;
}

float Router::allowance_at(Instant now) const {
    auto minutes = seconds_since(now, refilled_at);
    return std::min(switches_left + float(minutes.value_or(0.0) / 60.0), 6.0f);
}

bool Router::may_escape_keeping(Instant now, bool keeping) {
    refill(now);
    // A move by choice needs two switches in hand though switch_to takes one, so that one is left
    // for an escape.
    const float cost = keeping ? 2.0f : 1.0f;
    if (switches_left < cost) {
        if (!std::exchange(told, true))
            router_log()->info("Frames stay on the {} for now: {} switches made lately", debug_text(side), 6);
        return false;
    }
    return true;
}

bool Router::may_switch(Instant now) {
    if (!may_escape_keeping(now, false)) return false;
    if (!last_switch) return true;
    auto age = seconds_since(now, *last_switch);
    // Moves closer than 10 s to the last are refused, and so are those whose distance cannot be
    // told.
    return age && *age >= 10.0;
}

bool Router::may_switch_keeping(Instant now) {
    if (!may_escape_keeping(now, true)) return false;
    if (!last_switch) return true;
    auto age = seconds_since(now, *last_switch);
    return age && *age >= 10.0;
}

bool Router::steady_slowness(size_t n) const {
    if (cpu_recent_ms.size() < n) return false;
    float lo = std::numeric_limits<float>::infinity(), hi = 0;
    for (size_t i = cpu_recent_ms.size() - n; i < cpu_recent_ms.size(); ++i) {
        const float v = cpu_recent_ms[i];
        // Negated so that a NaN time counts as not slow. With a budget of 16 ms, 40 and 70 ms are
        // steady; 40 and 90 ms are not, as they differ by more than a factor of two.
        if (!(v > 2 * frame_budget)) return false;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    return 2 * lo >= hi;
}

std::optional<float> Router::gpu_slower_ever() const {
    if (cpu_recent_ms.empty() || !gpu_ms) return std::nullopt;
    // The GPU counts as slower unless it saves more than a quarter: against a CPU median of 40 ms,
    // 30 ms is still slower and 29 ms is not.
    const float m = *median(cpu_recent_ms) * (old.escape ? 1.0f : 0.75f);
    if (*gpu_ms >= m) return gpu_ms;
    return std::nullopt;
}

std::optional<float> Router::gpu_slower(Instant now) const {
    if (memory_short && !owner_rule && return_rule == ReturnRule::Unset && found_slower) {
        const float g = *found_slower;
        // With memory short a verdict of slower sticks for the session, except that up to two
        // retries are allowed, each after 6 s of far heavier CPU frames.
        if (retries < 2 && heavier_since) {
            auto age = seconds_since(now, *heavier_since);
            if (!age || *age < 6.0) return g;
            return std::nullopt;
        }
        return g;
    }
    auto g = gpu_slower_ever();
    if (!g) return std::nullopt;
    // In the faster regime an old verdict lapses after 60 s, or as soon as the work differs, so
    // that the GPU gets another chance.
    if (faster_regime()) {
        if (!gpu_measured_at) return std::nullopt;
        auto age = seconds_since(now, *gpu_measured_at);
        if (age && *age > 60.0) return std::nullopt;
        if (!cpu_recent_weight.empty() && !gpu_weights.empty() &&
            !alike(*mean_of(cpu_recent_weight), *mean_of(gpu_weights)))
            return std::nullopt;
    }
    return g;
}

bool Router::getting_slow(Instant now) const {
    if (side == Side::Gpu) return false;
    if (gpu_slower(now)) return false;
    const size_t n = cpu_recent_ms.size();
    if (n >= 2) {
        const float a = cpu_recent_ms[n - 2], b = cpu_recent_ms[n - 1];
        if (a > 2 * frame_budget && b > 2 * frame_budget && std::max(a, b) <= 2 * std::min(a, b)) return true;
    }
    // One frame above two budgets is enough here. With old.escape set, it takes the two similar
    // ones tested above.
    if (!old.escape && n >= 1 && cpu_recent_ms.back() > 2 * frame_budget) return true;
    if (slow_windows != 0) return true;
    // Looks into the window still open, so trouble shows before count closes it.
    return window_late > 2 && 2 * window_late >= window_frames;
}

bool Router::escaping(const std::optional<Estimate>& estimate, Instant now) {
    if (old.escape) return false;
    if (gpu_slower(now)) return false;
    std::optional<float> v;
    // Three signs are tried in turn: two steady slow frames, a slow last frame with similar work
    // coming, and a jump in work. v is the CPU time expected from the first that applies.
    if (steady_slowness(2)) {
        const size_t n = cpu_recent_ms.size();
        v = std::min(cpu_recent_ms[n - 2], cpu_recent_ms[n - 1]);
    }
    if (!v && estimate && escape_weight) {
        auto p = predict(*estimate);
        // The coming frame must weigh at least half of the slow one, or be predicted above two
        // budgets itself.
        if (*escape_weight <= 2 * weight(*estimate) || (p && *p > 2 * frame_budget))
            v = std::max(cpu_recent_ms.empty() ? 0.0f : cpu_recent_ms.back(), p.value_or(0.0f));
    }
    if (!v && estimate) v = heavy_jump_ms(*estimate);
    if (!v) return false;
    if (side == Side::Cpu && last_switch) {
        auto age = seconds_since(now, *last_switch);
        const double hold_s = std::chrono::duration<double>(hold).count();
        // Soon after a return to the CPU, an escape needs an expected time above twice the GPU's,
        // or no GPU time at all. This keeps frames from bouncing between the sides.
        if (!age || *age < hold_s) return !gpu_ms || *v > 2 * *gpu_ms;
    }
    return true;
}

std::optional<std::string> Router::gpu_clearly_quicker(Instant now) const {
    // Five windows of at least 2 s each mean 10 s or more of the GPU being quicker.
    if (!faster_regime() || old.return_ || quicker_windows < 5) return std::nullopt;
    auto [known, g] = gpu_known(now);
    if (!known || cpu_recent_ms.empty()) return std::nullopt;
    return fmt::format("the GPU took {:.1f} ms a frame lately, the CPU {:.1f} ms of a {:.1f} ms frame", g,
                       *median(cpu_recent_ms), frame_budget);
}

std::optional<Estimate> Router::coming_back() const {
    if (!last_gpu_estimate) return std::nullopt;
    const Estimate& e = *last_gpu_estimate;
    // A return redraws everything, so the last GPU frame is scaled up to all drawn pixels: damage
    // of 500000 with 2000000 drawn multiplies boxes and bitmaps by 4. Caches are taken in full.
    const double r = double(drawn_pixels) / std::max<double>(double(e.damage), 1.0);
    auto to_u64 = [](double v) -> uint64_t {
        // Converting NaN or an out-of-range double to uint64_t is undefined, so both ends are
        // handled by hand.
        if (!(v > 0)) return 0;
        if (v >= 18446744073709551615.0) return std::numeric_limits<uint64_t>::max();
        return uint64_t(v);
    };
    return Estimate{drawn_pixels, to_u64(double(e.boxes) * r), to_u64(double(e.bitmaps) * r),
                    gpu_cache_pixels, gpu_filter_work};
}

// Must run before switch_to, while the GPU's lists still describe the frames being judged.
void Router::found_gpu_slower(float g, float cpu_ms) {
    found_slower = g;
    verdict_pending = true;
    verdict = Verdict{Verdict::Kind::Slower, gpu_fixed_ms(), mean_of(gpu_weights).value_or(0.0),
                      median(gpu_ms_list).value_or(g), cpu_ms};
}

void Router::remember_slower(float g, double w, std::optional<float> fixed) {
    found_slower = g;
    gpu_ms = g;
    remembered_fixed_ms = fixed;
    slower_rule.reset();
    gpu_ms_list = {g};
    gpu_weights = {w};
    forget_gpu_on_move = true;
    verdict_pending = true;
}

void Router::tell_return() {
    ReturnRule rule;
    std::string reason;
    if (return_rule != ReturnRule::Unset) {
        rule = return_rule;
        reason = "as VINDLE_ROUTER_RETURN asks";
    } else if (owner_rule) {
        rule = ReturnRule::Fits;
        reason = *owner_rule;
    } else if (memory_short) {
        rule = ReturnRule::Fits;
        reason = "memory is tight (the N50's out-of-memory device loss is open)";
    } else {
        rule = ReturnRule::Faster;
        reason = "the owner's rule";
    }
    // Logs when the rule changes; a new reason for the same rule stays quiet.
    if (told_return == rule) return;
    told_return = rule;
    if (rule == ReturnRule::Faster)
        router_log()->info(
            "Router: the faster side draws, both ways ({}); VINDLE_ROUTER_RETURN=fits brings frames back to "
            "the CPU "
            "whenever it fits",
            reason);
    else
        router_log()->info(
            "Router: frames come back to the CPU whenever it fits, and stay while it does: {}; {}; "
            "VINDLE_ROUTER_RETURN=faster has the faster side draw",
            reason,
            owner_rule && !memory_short ? "it fits with 19 frames in 20 within 80% of their time"
                                        : "it fits with half its frames in time");
}

void Router::switch_to(Side to, Instant now, const std::string& reason) {
    router_log()->info("Frames go to the {}: {}", debug_text(to), reason);
    if (to == Side::Gpu) {
        // Comes before anything is measured on the new stay, and the flag is cleared so that it
        // happens once.
        if (std::exchange(forget_gpu_on_move, false)) forget_gpu();
        if (found_slower) {
            found_slower.reset();
            ++retries;
            router_log()->info(
                "Trying the GPU again ({} of {} this session): the CPU's frames got far heavier than its "
                "were",
                retries, 2);
        }
        heavier_since.reset();
        // These figures must be read before the recent lists are cleared further down; decide
        // compares the GPU against them later.
        cpu_ms_at_move = median(cpu_recent_ms);
        cpu_weight_at_move = mean_of(cpu_recent_weight);
        double boxes = 0, damage = 0;
        // Takes the newest four samples, or all if there are fewer.
        for (size_t i = samples.size() > 4 ? samples.size() - 4 : 0; i < samples.size(); ++i) {
            boxes += double(samples[i].first.boxes);
            damage += double(samples[i].first.damage);
        }
        overdraw_at_move = damage == 0 ? std::nullopt : std::optional<double>(boxes / damage);
        // Arms a quick way back for a move made though the CPU's median was within budget: decide
        // uses it if the GPU turns out no quicker.
        escape_back_armed =
            cpu_ms_at_move && *cpu_ms_at_move <= frame_budget && slow_windows != 0 && mildly_slow;
        gpu_skip = 3;
        gpu_frames = 0;
        last_cpu_guess.reset();
        cpu_guesses.clear();
        bool recent = false;
        if (last_switch) {
            auto age = seconds_since(now, *last_switch);
            recent = !age || *age < 60.0;
        }
        // Moving to the GPU again within 60 s of the last switch doubles the hold, 10, 20, 40,
        // then 60 s at most; otherwise it starts again at 10 s.
        hold = recent ? std::min<Clock::duration>(2 * hold, std::chrono::seconds(60))
                      : Clock::duration(std::chrono::seconds(10));
    } else {
        heavier_since.reset();
        escape_back_armed = false;
    }
    back_countdown = to == Side::Cpu ? 3 : 0;
    cpu_guess_log.clear();
    escape_weight.reset();
    gpu_slower_votes = 0;
    side = to;
    last_switch = now;
    // No check is made here: the caller must have asked for the allowance first, and an unasked
    // move can take it below zero.
    switches_left -= 1;
    ++change_count;
    change = RendererChange{RendererChange::Kind::Moved, to == Side::Gpu, 100};
    window_start.reset();
    mildly_slow = false;
    // Times and windows of the stay that ended must not count towards the next decision.
    cpu_recent_ms.clear();
    cpu_recent_weight.clear();
    told = false;
    window_frames = window_late = window_fits = window_over80 = window_quicker = 0;
    slow_windows = fit_windows = quicker_windows = 0;
}

void Router::switch_uncounted(Instant now) {
    // Both are put aside so that switch_to neither spends a retry nor forgets the GPU's times,
    // then put back. The move still takes one from the switch allowance.
    auto kept_slower = std::exchange(found_slower, std::nullopt);
    const bool kept_forget = std::exchange(forget_gpu_on_move, false);
    switch_to(Side::Gpu, now, "the CPU's rasterizing panicked");
    found_slower = kept_slower;
    forget_gpu_on_move = kept_forget;
}

std::optional<Decision> Router::decide(const std::optional<Estimate>& estimate,
                                       const std::optional<std::string>& reason, Instant now) {
    // A fixed route gets no proposals. Otherwise nothing moves here: the caller has to pass the
    // decision on to switch_to.
    if (route != Route::Auto) return std::nullopt;
    auto move = [&](Side to, std::string text) -> std::optional<Decision> {
        return Decision{to, std::move(text)};
    };
    if (side == Side::Gpu) {
        // A reason against the GPU moves frames at once, without asking for the allowance or the
        // 10 s distance.
        if (reason) return move(Side::Cpu, *reason);
        if (gpu_only_at) {
            auto age = seconds_since(now, *gpu_only_at);
            if (!age || *age < 30.0) return std::nullopt;
        }
        // Judged only after more than 8 measured frames. If the GPU is quicker than the CPU was,
        // the way back is closed for this stay.
        if (escape_back_armed && gpu_frames > 8 && gpu_ms && cpu_ms_at_move) {
            if (*gpu_ms < *cpu_ms_at_move) {
                escape_back_armed = false;
            } else if (may_escape_keeping(now, false)) {
                return move(
                    Side::Cpu,
                    fmt::format("the GPU took {:.1f} ms a frame, no quicker than the CPU's {:.1f} ms of a "
                                "{:.1f} ms frame, which fit them",
                                *gpu_ms, *cpu_ms_at_move, frame_budget));
            }
        }
        bool heavy = false;
        if (!old.return_ && last_gpu_estimate && samples.size() >= 5 && !old.escape) {
            auto back = coming_back();
            const double w = weight(*back);
            // Coming back would mean a first frame far beyond anything learned; this blocks both
            // the slower vote and the ordinary return below.
            heavy = w >= 4 * largest_sample_weight() && w >= 4 * double(drawn_pixels);
        }
        bool voted = false;
        if (!heavy && !old.escape && cpu_left_alike() && gpu_frames >= (memory_short ? 5u : 9u) && gpu_ms &&
            *gpu_ms > 2 * frame_budget) {
            if (auto c = cpu_for_gpu_frames()) {
                // Takes the worse of the prediction and the CPU's time at the move. A GPU time of
                // 40 ms is voted down only if this is below 30 ms.
                const float v = std::max(*c, cpu_ms_at_move.value_or(0.0f));
                if (0.75f * *gpu_ms > v) {
                    voted = true;
                    ++gpu_slower_votes;
                    auto m = median(gpu_ms_list);
                    // One vote is enough if the plain median agrees; otherwise it takes nine in a
                    // row.
                    if (((m && v < 0.75f * *m) || gpu_slower_votes > 8) && may_switch(now)) {
                        if (memory_short && !owner_rule && return_rule == ReturnRule::Unset &&
                            !memory_short_passing)
                            found_gpu_slower(*gpu_ms, v);
                        return move(Side::Cpu,
                                    fmt::format("the GPU took {:.1f} ms of a {:.1f} ms frame, the CPU would "
                                                "take {:.1f} ms",
                                                *gpu_ms, frame_budget, v));
                    }
                }
            }
        }
        // A single call without a vote starts the count over.
        if (!voted) gpu_slower_votes = 0;
        auto back_text = [&](float c) {
            return fmt::format("the CPU would take {:.1f} ms of a {:.1f} ms frame, the GPU {:.1f} ms", c,
                               frame_budget, gpu_ms.value_or(0.0f));
        };
        if (!old.return_) {
            const double hold_s = std::chrono::duration<double>(hold).count();
            // Windows last at least 2 s, so half the hold in seconds is the number needed: a hold
            // of 10 s asks for 5 fitting windows, 60 s for 30.
            if (double(fit_windows) >= std::ceil(hold_s * 0.5) && may_switch_keeping(now)) {
                if (heavy) {
                    if (!std::exchange(told, true))
                        router_log()->info(
                            "Frames stay on the GPU: coming back would draw {:.1f} M pixels of caches again",
                            double(gpu_cache_pixels) / 1e6);
                    return std::nullopt;
                }
                std::vector<float> log = std::exchange(cpu_guess_log, {});
                std::sort(log.begin(), log.end());
                float c = 0;
                // Quotes the time that about 95% of the logged guesses stay within: with 101
                // entries it is the one at index 95. It serves the message only; the move is
                // already settled.
                if (!log.empty()) c = log[size_t(std::round(float(log.size() - 1) * 0.95f))];
                return move(Side::Cpu, back_text(c));
            }
            return std::nullopt;
        }
        if (fit_windows >= 2 && may_switch(now)) {
            const float c = estimate ? predict(*estimate).value_or(0.0f) : 0.0f;
            return move(Side::Cpu, back_text(c));
        }
        return std::nullopt;
    }
    // On the CPU.
    const bool e = escaping(estimate, now);
    if (!e) {
        // Without an escape the CPU has to be slow for longer: four steady slow frames, or one
        // slow window, two when memory is short. Failing that, the GPU may still win by being
        // clearly quicker.
        if (!(steady_slowness(4) || slow_windows >= (memory_short ? 2u : 1u))) {
            if (!reason)
                if (auto text = gpu_clearly_quicker(now); text && may_switch_keeping(now))
                    return move(Side::Gpu, *text);
            return std::nullopt;
        }
    }
    if (reason) {
        // told limits the notices to one per stay, since decide would otherwise repeat them;
        // switch_to clears it.
        if (!std::exchange(told, true))
            router_log()->info("Frames stay on the CPU, though it's slow: {}", *reason);
        return std::nullopt;
    }
    // escaping has already asked this, but slow windows and steady slowness reach this point
    // without it.
    if (auto g = gpu_slower(now)) {
        if (!std::exchange(told, true)) {
            if (slower_rule && std::isinf(*g))
                router_log()->info(
                    "Frames stay on the CPU, though it's slow: the GPU is taken as slower here, memory being "
                    "tight ({})",
                    *slower_rule);
            else
                router_log()->info("Frames stay on the CPU, though it's slow: the GPU took {:.1f} ms a frame",
                                   *g);
        }
        return std::nullopt;
    }
    // The old times still say slower but no longer count, so this only explains the new try and
    // does not stop it.
    if (auto g = gpu_slower_ever()) {
        if (!std::exchange(told, true)) {
            uint64_t secs = 0;
            if (gpu_measured_at)
                if (auto age = seconds_since(now, *gpu_measured_at)) secs = uint64_t(*age);
            router_log()->info(
                "Frames go to the GPU again: it took {:.1f} ms a frame {} s ago, on other work or too long "
                "ago to count",
                *g, secs);
        }
    }
    // An escape needs the allowance alone; a move for ordinary slowness must also be 10 s after
    // the last one.
    const bool allowed = e ? may_escape_keeping(now, false) : may_switch(now);
    if (!allowed) return std::nullopt;
    const float newest = samples.empty() ? 0.0f : float(samples.back().second);
    const double damage = estimate ? double(estimate->damage) : 0.0;
    const double overdraw = estimate ? double(estimate->boxes) / std::max(damage, 1.0) : 0.0;
    return move(Side::Gpu,
                fmt::format("the CPU took {:.1f} ms of a {:.1f} ms frame ({:.2f} M pixels changed, {:.1f}x "
                            "overdraw)",
                            newest, frame_budget, damage / 1e6, overdraw));
}

}  // namespace vindle::hybrid
