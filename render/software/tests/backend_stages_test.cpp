// Stage profiles and cost estimates.

#include <chrono>
#include <thread>

#include "render/software/stages.hpp"
#include "render/software/tests/backend_support.hpp"

namespace vindle::render_software::test {
namespace {

// The outer scope stays open while the inner one runs, and each must be credited with its own time
// alone. The inner sleeps 3 ms and the outer a further 2 ms. If the outer were also charged for
// the inner's time, it would report at least 5 ms and the sum would reach 8 ms, which breaks the
// upper bound on a run of little more than 5 ms.
TEST(BackendStages, NestedScopesCreditOwnTime) {
    // The switch is shared by the whole process, so the test turns it off again at its end.
    stages::ON = true;
    stages::ContextGuard guard(stages::Context::Offscreen);
    (void)stages::take_ns();
    // The clock is read before the outer scope opens and again after it ends, so `total` bounds
    // both credited times.
    const auto t0 = std::chrono::steady_clock::now();
    stages::Scope outer;
    {
        stages::Scope inner;
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        inner.end(stages::Stage::Blur, 7);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    outer.end(stages::Stage::Glow, 0);
    const auto total = uint64_t(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count());
    const auto row = stages::take_ns();
    // The row holds one block of STAGE_COUNT entries per context, and the Offscreen block starts
    // after two others.
    const size_t base = 2 * stages::STAGE_COUNT;
    const uint64_t inner_ns = row[base + size_t(stages::Stage::Blur)],
                   outer_ns = row[base + size_t(stages::Stage::Glow)];
    EXPECT_GE(inner_ns, 3'000'000u);
    EXPECT_GE(outer_ns, 2'000'000u);
    EXPECT_LE(inner_ns + outer_ns, total);
    // Pixels use the same flat index as times. The 7 was handed to `inner.end`.
    EXPECT_EQ(stages::take_pixels(base + size_t(stages::Stage::Blur)), 7u);
    stages::ON = false;
}

// Taking the first report is what switches stage timing on. The test therefore compares a frame
// drawn before it with two drawn after it.
TEST(BackendStages, PerfReportGathersFramesOnceAskedFor) {
    stages::ON = false;
    SoftwareRenderBackend b({40, 30, 1.0}, options(true, true, 1));
    Styles styles;
    auto sq = fill_shape(b, styles, swf::Color{1, 2, 3, 255}, rect_path(0, 0, 5, 5));
    auto frame = [&](double x) {
        CommandList c;
        add_shape(c, sq, at(x, 1));
        return c;
    };
    b.submit_frame(Color{0, 0, 0, 255}, frame(1), {});
    b.wait();
    b.note_stages();
    // With timing off, closing the stage row by hand must leave nothing behind.
    EXPECT_TRUE(b.stage_rows.empty());
    auto first = b.take_perf_report();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->raster_ms.size(), 1u);
    ASSERT_EQ(first->memory.size(), 2u);
    // Four bytes for each of 40 x 30 pixels, 4800 in all.
    EXPECT_EQ(first->memory[0], (std::pair<std::string, uint64_t>{"framebuffer", 40 * 30 * 4}));
    EXPECT_EQ(first->memory[1].first, "bitmaps");
    // Stages are timed from now on.
    b.submit_frame(Color{0, 0, 0, 255}, frame(10), {});
    b.submit_frame(Color{0, 0, 0, 255}, frame(20), {});
    b.wait();
    b.note_stages();
    auto second = b.take_perf_report();
    ASSERT_TRUE(second.has_value());
    // The first report took the first frame's time with it, so two remain.
    EXPECT_EQ(second->raster_ms.size(), 2u);
    bool saw_damage = false, saw_rasterize = false;
    // One row per frame closed since the first report (each submit closes the
    // previous frame's row) and the one closed by hand.
    for (const auto& p : second->stages) {
        EXPECT_EQ(p.samples_ms.size(), 3u);
        saw_damage |= p.side == "frame" && p.name == "damage";
        saw_rasterize |= p.side == "frame" && p.name == "rasterize" && p.pixels > 0;
    }
    EXPECT_TRUE(saw_damage);
    EXPECT_TRUE(saw_rasterize);
    auto third = b.take_perf_report();
    // Taking a report empties it: no frame was drawn since the second one.
    EXPECT_TRUE(third->raster_ms.empty());
    EXPECT_TRUE(third->stages.empty());
    stages::ON = false;
}

TEST(BackendStages, Estimates) {
    SoftwareRenderBackend b({100, 100, 1.0}, options(false, true, 1));
    Styles styles;
    auto sq = fill_shape(b, styles, swf::Color{1, 2, 3, 255}, rect_path(0, 0, 10, 10));
    auto bm = checker(b, 8, 8);
    auto frame = [&](double x) {
        CommandList c;
        add_shape(c, sq, at(x, 10));
        add_bitmap(c, bm, at(50, 50));
        return c;
    };
    // No last frame: the whole frame.
    auto e = b.estimate(frame(10), Color{0, 0, 0, 255}, {});
    EXPECT_EQ(e.damage, 10000u);
    EXPECT_GT(e.bitmaps, 0u);
    // Bitmap boxes count towards all boxes too, so the total can't be the smaller.
    EXPECT_GE(e.boxes, e.bitmaps);
    EXPECT_TRUE(b.estimated_frame.has_value());
    b.submit_frame(Color{0, 0, 0, 255}, frame(10), {});
    // An estimate keeps its frame until a submit, which must clear it.
    EXPECT_FALSE(b.estimated_frame.has_value());
    // The same frame: nothing.
    EXPECT_EQ(b.estimate(frame(10), Color{0, 0, 0, 255}, {}), Estimate{});
    // A small move: a small damage, no bitmap inside it.
    e = b.estimate(frame(14), Color{0, 0, 0, 255}, {});
    EXPECT_GT(e.damage, 0u);
    // The square moves from x = 10 to x = 14, so its old and new places together span 14 x 10 =
    // 140 pixels. The bitmap starts at (50, 50), well outside them.
    EXPECT_LT(e.damage, 1000u);
    EXPECT_EQ(e.bitmaps, 0u);
}

}  // namespace
}  // namespace vindle::render_software::test
