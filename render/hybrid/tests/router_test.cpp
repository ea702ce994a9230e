// The router against traces of (estimate, ms) replayed with a clock of the
// test's own: predictions, windows, trimmed means, the allowance, the hold.

#include <gtest/gtest.h>

#include <cmath>

#include "render/hybrid/router.hpp"

namespace vindle::hybrid {
namespace {

// One hour past the clock's epoch, so a test can go back a few seconds from T0 and still hold a
// time after the epoch.
const Instant T0 = Instant{} + std::chrono::hours(1);
Instant at(double seconds) {
    return T0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}
// The arguments follow the order of Estimate's fields, and those left out are 0, so est(1000) is
// pure damage: no boxes, bitmaps, caches or filters.
Estimate est(uint64_t damage, uint64_t boxes = 0, uint64_t bitmaps = 0, uint64_t caches = 0,
             uint64_t filters = 0) {
    return Estimate{damage, boxes, bitmaps, caches, filters};
}

// The wanted weights fit damage + max(boxes, bitmaps) + caches + 2 * filters. In the first, 30
// boxes lose to 50 bitmaps and two filters count 4, giving 161; in the second, 80 boxes win over
// 50 bitmaps, giving 180.
TEST(HybridRouter, WeightAndMedian) {
    EXPECT_EQ(weight(est(100, 30, 50, 7, 2)), 100 + 50 + 7 + 4);
    EXPECT_EQ(weight(est(100, 80, 50, 0, 0)), 180);
    EXPECT_FALSE(median({}));
    EXPECT_EQ(*median({3, 1, 2}), 2);
    EXPECT_EQ(*median({4, 1, 3, 2}), 3);  // the upper median
}

// The zero answer is asked for while there are still four samples, so it must come before the
// check for five. Boxes and bitmaps of 900 don't change it.
TEST(HybridRouter, PredictionNeedsFiveSamplesAndIsZeroWithoutDamage) {
    Router r(T0);
    for (int i = 0; i < 4; ++i) r.samples.push_back({est(1000 * (i + 1)), 1.0 * (i + 1)});
    EXPECT_FALSE(r.predict(est(5000)));
    EXPECT_EQ(*r.predict(est(0, 900, 900)), 0.0f);  // neither damage nor caches
    r.samples.push_back({est(5000), 5.0});
    ASSERT_TRUE(r.predict(est(6000)));
    // Time exactly proportional to damage: the fit finds it.
    EXPECT_NEAR(*r.predict(est(6000)), 6.0f, 1e-4);
}

TEST(HybridRouter, SteadySamplesUseTheDefaultCoefficients) {
    Router r(T0);
    // Features that never vary: the rate is the median of time / weight.
    for (double ms : {9.0, 10.0, 11.0, 10.0, 12.0}) r.samples.push_back({est(1000, 0, 0, 500, 0), ms});
    // r = upper median of ms / 1500; o = max(1000 / 1000, 1) = 1.
    const double rate = 10.0 / 1500.0;
    // The times sum to 52, so the mean is 10.4. The rate explains 10 ms of it for a weight of
    // 1500, which leaves an intercept of 0.4, and the prediction for 2000 + 500 is about 16.67 +
    // 0.4 = 17.07 ms.
    const double mean_y = (9.0 + 10 + 11 + 10 + 12) / 5;
    const double intercept = mean_y - rate * 1000 - rate * 500;
    EXPECT_NEAR(*r.predict(est(2000, 0, 0, 500, 0)), rate * 2000 + rate * 500 + intercept, 1e-4);
}

TEST(HybridRouter, LeastSquaresRecoversTwoFeatures) {
    Router r(T0);
    // y = 0.001 x0 + 0.004 x2 + 2
    const uint64_t damage[] = {1000, 4000, 2000, 8000, 3000, 6000};
    // The caches don't rise and fall with the damage. If the two moved in step, many pairs of
    // coefficients would fit the samples equally well and the fit couldn't tell 0.001 from 0.004.
    const uint64_t caches[] = {500, 100, 2500, 900, 1500, 300};
    for (int i = 0; i < 6; ++i)
        r.samples.push_back({est(damage[i], 0, 0, caches[i]), 0.001 * damage[i] + 0.004 * caches[i] + 2});
    EXPECT_NEAR(*r.predict(est(5000, 0, 0, 1000)), 5 + 4 + 2, 1e-3);
}

TEST(HybridRouter, TrimmedMeanOfGpuTimes) {
    struct Case {
        std::vector<float> times;
        float want;
    };
    // A plain mean would give 40 for the three times, where 20 is wanted. Of the eight, 10, 11, 12
    // and 13 remain and their mean is 46 / 4 = 11.5. Pairs aren't trimmed.
    for (const Case& c : std::initializer_list<Case>{
             {{10}, 10},
             {{10, 20}, 15},
             {{10, 20, 90}, 20},                       // the middle one
             {{1, 2, 10, 11, 12, 13, 50, 60}, 11.5f},  // 2 dropped at each end
         }) {
        Router r(T0);
        for (float t : c.times) r.note_gpu(t, T0);
        ASSERT_TRUE(r.gpu_ms);
        EXPECT_FLOAT_EQ(*r.gpu_ms, c.want) << c.times.size();
    }
    // After a move to the GPU, three times are ignored.
    Router r(T0);
    r.switch_to(Side::Gpu, T0, "test");
    for (float t : {100.f, 100.f, 100.f, 5.f}) r.note_gpu(t, T0);
    // The ignored times reach neither the list nor the frame count. Had the three of 100 ms been
    // kept, the list would hold four times and its plain mean would be 76.25.
    EXPECT_EQ(r.gpu_ms_list, (std::vector<float>{5}));
    EXPECT_EQ(r.gpu_frames, 1u);
}

// Closing needs both conditions. The first window has the time but lacks a fourth frame, the
// second has four frames within 0.3 s. A window that closes as fitting also puts the run of slow
// windows back to 0.
TEST(HybridRouter, WindowsCloseAfterFourFramesAndTwoSeconds) {
    Router r(T0);
    r.count(true, false, false, at(0));
    r.count(true, false, false, at(2.5));
    r.count(true, false, false, at(5));  // three frames over 5 s: still open
    EXPECT_EQ(r.window_frames, 3u);
    EXPECT_EQ(r.slow_windows, 0u);
    r.count(true, false, false, at(5.1));  // the fourth closes it
    EXPECT_EQ(r.window_frames, 0u);
    EXPECT_EQ(r.slow_windows, 1u);
    // Four frames within 2 s stay open.
    for (int i = 0; i < 4; ++i) r.count(false, true, false, at(6 + 0.1 * i));
    EXPECT_EQ(r.window_frames, 4u);
    r.count(false, true, false, at(8.0));
    EXPECT_EQ(r.window_frames, 0u);
    EXPECT_EQ(r.slow_windows, 0u);
    EXPECT_EQ(r.fit_windows, 1u);
}

TEST(HybridRouter, OneFrameInTwentyOverEightyPercentIsNotSlow) {
    for (int over : {1, 2}) {
        Router r(T0, Route::Auto, {}, ReturnRule::Unset, std::string("a rule"));
        // With a budget of 10 ms, a 9 ms frame uses 90% and is over the 80% mark, while a 5 ms
        // frame is under it.
        r.frame_budget = 10;
        Estimate e = est(100);
        for (int i = 0; i < 20; ++i) {
            r.pending_estimate = e;
            r.note_cpu(e, i < over ? 9.0f : 5.0f, at(0.1 * i));
        }
        r.note_cpu(e, 5.0f, at(2.0));  // closes the window (21 frames)
        // 1/21 is below one in twenty; two frames are above it.
        EXPECT_EQ(r.slow_windows, over == 1 ? 0u : 1u) << over;
        EXPECT_EQ(r.mildly_slow, over == 2);
    }
    // Exactly one in twenty.
    Router r(T0, Route::Auto, {}, ReturnRule::Unset, std::string("a rule"));
    // 19 frames and the closing one make 20, one of them over, so the share is exactly 0.05. The
    // comparison is strict: an equal share is not slow.
    r.frame_budget = 10;
    for (int i = 0; i < 19; ++i) r.note_cpu(est(100), i == 0 ? 9.0f : 5.0f, at(0.01 * i));
    r.note_cpu(est(100), 5.0f, at(2.0));
    EXPECT_EQ(r.slow_windows, 0u);
}

// The sixtieth second still counts as known and the sixty-first doesn't.
TEST(HybridRouter, GpuKnownForSixtySeconds) {
    Router r(T0);
    r.note_gpu(8, T0);
    EXPECT_TRUE(r.gpu_known(at(60)).first);
    EXPECT_FALSE(r.gpu_known(at(61)).first);
    EXPECT_TRUE(r.gpu_known(T0 - std::chrono::seconds(5)).first);  // a clock that went back counts as recent
}

TEST(HybridRouter, GuessLogIsHalvedAtItsLimit) {
    Router r(T0);
    // Five samples are the least that give a prediction, and it is the predicted time that goes
    // into the guess log.
    for (int i = 0; i < 5; ++i) r.samples.push_back({est(1000 * (i + 1)), 1.0 * (i + 1)});
    r.switch_to(Side::Gpu, T0, "test");
    r.cpu_guess_log.assign(16384, 1.0f);
    r.note_gpu_frame(est(3000), at(1));
    // Half of 16384 is 8192, and the new guess makes 8193: the log is cut before the guess is
    // added, so the newest one is kept.
    EXPECT_EQ(r.cpu_guess_log.size(), 8193u);
}

// Asking spends nothing; switch_to does. That is why the yes at 60.5 s doesn't lower what is there
// at 121 s, when 121 / 60 = 2.02 pays for a keeping move. At 721 s the refill would be about 12
// without the cap.
TEST(HybridRouter, AllowanceOfSixSwitchesRefillsOnePerMinute) {
    Router r(T0);
    for (int i = 0; i < 6; ++i) {
        EXPECT_TRUE(r.may_escape_keeping(T0, false)) << i;
        r.switch_to(i % 2 ? Side::Cpu : Side::Gpu, T0, "test");
    }
    EXPECT_FALSE(r.may_escape_keeping(T0, false));
    EXPECT_TRUE(r.told);
    EXPECT_FALSE(r.may_escape_keeping(at(59), false));  // 0 + 59/60 left
    EXPECT_TRUE(r.may_escape_keeping(at(60.5), false));
    EXPECT_FALSE(r.may_escape_keeping(at(60.5), true));  // a keeping move costs 2
    EXPECT_TRUE(r.may_escape_keeping(at(121), true));
    EXPECT_FLOAT_EQ(r.allowance_at(at(121 + 600)), 6.0f);  // capped at 6
}

// What counts is the time since the previous switch, here the move back to the CPU: 30 s, 10 s and
// 10 s double the hold from 10 to 20, 40 and then 60 instead of 80. A gap of 70 s puts it back to
// 10. Moves to the CPU set the countdown to 3, moves to the GPU leave it at 0.
TEST(HybridRouter, HoldDoublesForQuickReturnsToTheGpu) {
    Router r(T0);
    r.switch_to(Side::Gpu, T0, "first");
    EXPECT_EQ(r.hold, std::chrono::seconds(10));
    r.switch_to(Side::Cpu, at(20), "back");
    r.switch_to(Side::Gpu, at(50), "again");  // 30 s after the previous switch
    EXPECT_EQ(r.hold, std::chrono::seconds(20));
    r.switch_to(Side::Cpu, at(60), "back");
    r.switch_to(Side::Gpu, at(70), "again");
    EXPECT_EQ(r.hold, std::chrono::seconds(40));
    r.switch_to(Side::Cpu, at(80), "back");
    r.switch_to(Side::Gpu, at(90), "again");
    EXPECT_EQ(r.hold, std::chrono::seconds(60));  // capped
    r.switch_to(Side::Cpu, at(100), "back");
    r.switch_to(Side::Gpu, at(170), "after a quiet 70 s");
    EXPECT_EQ(r.hold, std::chrono::seconds(10));
    EXPECT_EQ(r.back_countdown, 0u);
    r.switch_to(Side::Cpu, at(171), "back");
    EXPECT_EQ(r.back_countdown, 3u);
    EXPECT_EQ(r.change.describe(), "frames moved to the CPU");
}

// The number of windows wanted is half the hold's seconds, 20 / 2 = 10, so nine are refused. At
// 100 s the hold itself has long passed, which leaves the windows as the deciding condition.
TEST(HybridRouter, ReturnNeedsHalfTheHoldInFittingWindows) {
    Router r(T0);
    r.switch_to(Side::Cpu, T0, "a");
    r.switch_to(Side::Gpu, at(30), "b");  // hold 20 s: 10 fitting windows
    ASSERT_EQ(r.hold, std::chrono::seconds(20));
    r.fit_windows = 9;
    EXPECT_FALSE(r.decide(std::nullopt, std::nullopt, at(100)));
    r.fit_windows = 10;
    auto d = r.decide(std::nullopt, std::nullopt, at(100));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->side, Side::Cpu);
    // The empty guess log gives 0.0 ms.
    EXPECT_EQ(d->reason, "the CPU would take 0.0 ms of a 41.7 ms frame, the GPU 0.0 ms");
}

// Four CPU frames of 500 ms are far over the budget, yet a fixed route stays where it is. On the
// automatic route, seven switches at one instant use up the allowance and start a new hold, and a
// given reason passes both.
TEST(HybridRouter, FixedRoutesDecideNothingAndReasonsMoveAtOnce) {
    for (Route route : {Route::Cpu, Route::Gpu}) {
        Router r(T0, route);
        for (int i = 0; i < 4; ++i) r.cpu_recent_ms.push_back(500);
        EXPECT_FALSE(r.decide(est(1000), std::nullopt, T0));
    }
    Router r(T0);
    for (int i = 0; i < 6; ++i) r.switch_to(i % 2 ? Side::Cpu : Side::Gpu, T0, "test");
    r.switch_to(Side::Gpu, T0, "seventh");
    auto d = r.decide(std::nullopt, std::string("the device was lost"), T0);  // within the hold, no allowance
    ASSERT_TRUE(d);
    EXPECT_EQ(d->side, Side::Cpu);
    EXPECT_EQ(d->reason, "the device was lost");
}

// The text takes its figures from the estimate: 10000 pixels are 0.01 M, and 20000 of boxes over
// 10000 of damage are 2.0x overdraw. With a GPU time of 40 ms against 30 ms on the CPU, the same
// slow frames no longer lead to a move.
TEST(HybridRouter, SlowCpuFramesEscapeToTheGpu) {
    Router r(T0);
    r.frame_budget = 10;
    for (int i = 0; i < 2; ++i) r.note_cpu(est(10000), 30, at(i));
    EXPECT_TRUE(r.escaping(est(10000), at(2)));
    EXPECT_TRUE(r.getting_slow(at(2)));
    auto d = r.decide(est(10000, 20000), std::nullopt, at(2));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->side, Side::Gpu);
    EXPECT_EQ(d->reason, "the CPU took 30.0 ms of a 10.0 ms frame (0.01 M pixels changed, 2.0x overdraw)");
    // A GPU known slower keeps them.
    r.gpu_ms = 40;
    r.gpu_measured_at = at(2);
    EXPECT_TRUE(r.gpu_slower(at(2)));
    EXPECT_FALSE(r.escaping(est(10000), at(2)));
    EXPECT_FALSE(r.decide(est(10000), std::nullopt, at(2)));
}

// Names match whole and in either case, so "escapes" and "fit" set nothing. The switches and the
// return rule drop white space around the words; the route and enabled_for don't, so "cpu " falls
// back to Auto and " gpu" doesn't turn the renderer off.
TEST(HybridRouter, SwitchesParseAsTheirTextsSay) {
    Old o = Old::parse("Escape + PRIOR");
    EXPECT_TRUE(o.escape && o.prior && !o.timing && !o.return_);
    o = Old::parse("ALL");
    EXPECT_TRUE(o.escape && o.prior && o.timing && o.return_);
    EXPECT_FALSE(Old::parse("escapes").any());
    EXPECT_EQ(o.debug(), "Old { timing: true, escape: true, return_: true, prior: true }");
    EXPECT_EQ(parse_return_rule(" Fits "), ReturnRule::Fits);
    EXPECT_EQ(parse_return_rule("faster"), ReturnRule::Faster);
    EXPECT_EQ(parse_return_rule("fit"), ReturnRule::Unset);
    EXPECT_EQ(parse_return_rule("\xff"), ReturnRule::Unset);
    EXPECT_EQ(parse_return_rule("\u3000fits"), ReturnRule::Fits);  // Unicode white space
    EXPECT_FALSE(enabled_for("GPU"));
    EXPECT_TRUE(enabled_for(" gpu"));
    EXPECT_TRUE(enabled_for(std::nullopt));
    EXPECT_EQ(parse_route("CPU"), Route::Cpu);
    EXPECT_EQ(parse_route("cpu "), Route::Auto);
    EXPECT_EQ(parse_route("gPu"), Route::Gpu);
}

TEST(HybridRouter, GpuFixedCostFromAFittedLine) {
    Router r(T0);
    r.switch_to(Side::Gpu, T0, "t");
    // The move to the GPU would make the next three times ignored. Clearing the skip lets all five
    // weights get a time to pair with.
    r.gpu_skip = 0;
    // ms = 3 + 0.001 * weight
    for (double w : {1000.0, 2000.0, 3000.0, 4000.0, 5000.0}) {
        r.gpu_weights.push_back(w);
        r.note_gpu(float(3 + 0.001 * w), T0);
    }
    ASSERT_TRUE(r.gpu_fixed_ms());
    EXPECT_NEAR(*r.gpu_fixed_ms(), 3.0f, 1e-3);
    Router none(T0);
    // With no times to fit a line through, the remembered cost is the answer.
    none.remembered_fixed_ms = 1.5f;
    EXPECT_EQ(none.gpu_fixed_ms(), 1.5f);
}

// The drawn pixels are twice the last damage, so boxes and bitmaps double too. Caches and filters
// aren't scaled: they are the 77 and 5 that the router holds for the GPU side.
TEST(HybridRouter, ComingBackScalesTheLastGpuEstimate) {
    Router r(T0);
    EXPECT_FALSE(r.coming_back());
    r.drawn_pixels = 2000;
    r.gpu_cache_pixels = 77;
    r.gpu_filter_work = 5;
    r.last_gpu_estimate = est(1000, 3000, 500);
    EXPECT_EQ(*r.coming_back(), est(2000, 6000, 1000, 77, 5));
}

}  // namespace
}  // namespace vindle::hybrid
