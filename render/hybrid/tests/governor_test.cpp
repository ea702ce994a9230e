// The draw-scale governor: floors, steps, windows, lowering and raising.

#include <gtest/gtest.h>

#include "render/hybrid/governor.hpp"

namespace vindle::hybrid {
namespace {

// An hour past the clock's epoch, so no test time equals a default-constructed Instant.
const Instant GOVERNOR_T0 = Instant{} + std::chrono::hours(1);
Instant governor_at(double s) {
    return GOVERNOR_T0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

TEST(HybridGovernor, FloorsShapeTheSteps) {
    struct Case {
        float floor;
        std::array<float, 3> effective;
        std::optional<size_t> from0, from1;
    };
    // Level 1 draws at 0.75 or the floor, whichever is larger, and level 2 at the floor. With a
    // floor of 0.8 both come to 0.8, so lowering from level 1 finds nothing smaller and returns
    // nullopt.
    for (const Case& c : std::initializer_list<Case>{
             {1.0f, {1, 1, 1}, std::nullopt, std::nullopt},  // shown at its own size
             {0.5f, {1, 0.75f, 0.5f}, 1, 2},
             {0.625f, {1, 0.75f, 0.625f}, 1, 2},
             {0.8f, {1, 0.8f, 0.8f}, 1, std::nullopt},
         }) {
        Governor g;
        g.floor = c.floor;
        for (size_t l = 0; l < 3; ++l) EXPECT_FLOAT_EQ(g.effective(l), c.effective[l]) << c.floor << " " << l;
        EXPECT_EQ(g.lower(0, c.floor), c.from0) << c.floor;
        EXPECT_EQ(g.lower(1, c.floor), c.from1) << c.floor;
        EXPECT_FALSE(g.lower(2, c.floor));
    }
}

TEST(HybridGovernor, DrawScale) {
    Governor g;
    g.floor = 0.96f;
    g.level = 2;
    EXPECT_EQ(g.draw_scale(), 1.0f);  // 0.96 counts as full size
    g.floor = 0.5f;
    EXPECT_EQ(g.draw_scale(), 0.5f);
    g.auto_scale = false;
    EXPECT_EQ(g.draw_scale(), 1.0f);
    EXPECT_FLOAT_EQ(cost(0.5f), 1 - 0.47f * 0.75f);
}

// Frames of `ms` every 0.25 s from `start` to `end`.
void feed(Governor& g, Router& r, float ms, double start, double end, Side side = Side::Cpu) {
    // The end is excluded, so a following call can start there without sending a frame twice. An
    // unfinished window carries over between calls in g.
    for (double t = start; t < end; t += 0.25) govern(g, r, ms, side, governor_at(t), true);
}

TEST(HybridGovernor, SlowFramesLowerAfterThreeSecondsWhenTheRouterWillNotAct) {
    Governor g;
    g.floor = 0.5f;
    g.frame_budget = 10;
    Router r(GOVERNOR_T0, Route::Cpu);  // a fixed route: the router will not act
    r.frame_budget = 10;
    // Windows close at 1, 2.25, 3.5, 4.75 s: slow since 1 s, lowered at 4.75 s.
    feed(g, r, 30, 0, 4.6);
    // Slowness counts from the first window's close at 1 s. The close at 3.5 s makes that 2.5 s,
    // short of the three needed.
    EXPECT_EQ(g.level, 0u);
    feed(g, r, 30, 4.6, 5);
    EXPECT_EQ(g.level, 1u);
    EXPECT_EQ(r.change.describe(), "drawing at 75%");
    EXPECT_EQ(r.change_count, 1u);
    EXPECT_TRUE(g.probing);
    // Quiet for 2 s, then 10 s before the next change.
    feed(g, r, 30, 5, 14.5);
    EXPECT_EQ(g.level, 1u);
    feed(g, r, 30, 14.5, 17);
    EXPECT_EQ(g.level, 2u);
    EXPECT_TRUE(g.measured[1]);  // the probe of the first lowering was measured
    // Auto scale off: nothing happens.
    Governor off;
    off.auto_scale = false;
    Router r2(GOVERNOR_T0, Route::Cpu);
    feed(off, r2, 300, 0, 20);
    EXPECT_EQ(off.level, 0u);
}

TEST(HybridGovernor, FastFramesRaiseAfterNineSeconds) {
    Governor g;
    g.floor = 0.5f;
    g.frame_budget = 10;
    g.level = 1;
    Router r(GOVERNOR_T0, Route::Cpu);
    feed(g, r, 2, 0, 9.5);
    // Fast time also counts from the close at 1 s. The window closing at 9.75 s makes it 8.75 s,
    // still too short; the one at 11 s passes nine, inside the second feed.
    EXPECT_EQ(g.level, 1u);
    feed(g, r, 2, 9.5, 11.5);
    EXPECT_EQ(g.level, 0u);
    EXPECT_EQ(r.change.describe(), "drawing at 100%");
}

TEST(HybridGovernor, ARaiseFromLevelTwoSkipsALevelOfTheSameSize) {
    Governor g;
    g.floor = 0.72f;  // level 1 is 0.75, within 0.05 of level 2's 0.72
    g.frame_budget = 10;
    g.level = 2;
    Router r(GOVERNOR_T0, Route::Cpu);
    feed(g, r, 2, 0, 11.5);
    // The frames end soon after the first possible raise at 11 s, so level 0 was reached in one
    // step, not by way of level 1.
    EXPECT_EQ(g.level, 0u);
}

TEST(HybridGovernor, AWindowNeedsFourFramesAndOneSecond) {
    Governor g;
    Router r(GOVERNOR_T0, Route::Cpu);
    govern(g, r, 500, Side::Cpu, governor_at(0), true);
    govern(g, r, 500, Side::Cpu, governor_at(2.5), true);
    govern(g, r, 500, Side::Cpu, governor_at(5), true);
    // Five seconds have passed, but three frames do not close a window. The fourth does, which
    // empties the list and marks the frames as slow.
    EXPECT_EQ(g.window_ms.size(), 3u);
    govern(g, r, 500, Side::Cpu, governor_at(5.1), true);
    EXPECT_TRUE(g.window_ms.empty());
    EXPECT_TRUE(g.slow_since);
}

TEST(HybridGovernor, ChangeLines) {
    // The braces hold the old scale, the new scale, the measured ms and the ms expected at the new
    // scale. A lowering does not print the expected 34; a raise prints both.
    EXPECT_EQ(change_line({1, 0.75f, 60, 34}, Side::Cpu, 41.7f),
              "Drawing at 75% of the window: frames took 60.0 ms on the CPU against a 41.7 ms frame");
    EXPECT_EQ(change_line({0.5f, 1, 10, 20}, Side::Gpu, 41.7f),
              "Drawing at full size again: frames at 50% took 10.0 ms on the GPU, about 20.0 ms at full size "
              "against a "
              "41.7 ms frame");
    // A raise that stops short of full size names its percentage, with 62.5 rounded to 63.
    EXPECT_EQ(change_line({0.5f, 0.625f, 10, 12}, Side::Cpu, 16.7f),
              "Drawing at 63% of the window again: frames at 50% took 10.0 ms on the CPU, about 12.0 ms at "
              "63% against "
              "a 16.7 ms frame");
}

}  // namespace
}  // namespace vindle::hybrid
